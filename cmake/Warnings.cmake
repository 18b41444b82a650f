# Our own code builds clean with every warning turned into an error; third
# party headers (GoogleTest, Google Benchmark, protobuf) are included as
# system headers and are not held to this.
function(celltools_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
endfunction()
