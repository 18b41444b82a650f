# Our own code builds clean with every warning turned into an error; third
# party headers (GoogleTest, Google Benchmark, protobuf) are included as
# system headers and are not held to this.
#
# g++ 12 at -O3 reports false -Wrestrict overlaps inside std::string's
# inlined copies (GCC bug 105329), so that warning stays a warning there.
function(celltools_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=restrict>)
  endif()
endfunction()
