# What `cmake --install` puts below its prefix:
#   bin/                      the programs
#   include/                  ddm.h; libstd/ and libval/ with the headers of
#                             the support and value libraries
#   lib/                      the static libraries
#   lib/cmake/celltools/      the CMake package: find_package(celltools) gives
#                             celltools::ddm, celltools::libstd, celltools::libval
#   lib/pkgconfig/            ddm.pc, celltools-std.pc and celltools-val.pc
#   share/man/man1/           the manual pages
# The package and the pkg-config files locate the prefix from where they
# are installed, so an installed tree may be moved as a whole.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/celltools)
set(_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS celltidy treekit celldump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GLOB _manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
install(FILES ${_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The libraries and their headers: ddm.h at the top of include/, the
# headers of the C++ libraries in a directory named after the library,
# every header of its directory, so that new modules are covered.
set(_libraries ddm libstd libval)
install(FILES ${PROJECT_SOURCE_DIR}/src/ddm/ddm.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(_library libstd libval)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/generic/libs/${_library}/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_library}
          FILES_MATCHING PATTERN "*.h")
endforeach()

# The include directories of the build tree are for the build alone; a
# program built against the installed tree finds the headers in include/.
foreach(_library IN LISTS _libraries)
  get_target_property(_directories ${_library} INTERFACE_INCLUDE_DIRECTORIES)
  set(_interface "")
  foreach(_directory IN LISTS _directories)
    if(_directory MATCHES "^\\$<")
      list(APPEND _interface "${_directory}")
    else()
      list(APPEND _interface "$<BUILD_INTERFACE:${_directory}>")
    endif()
  endforeach()
  list(APPEND _interface "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  set_target_properties(${_library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_interface}")
endforeach()
install(TARGETS ${_libraries} EXPORT celltoolsTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(EXPORT celltoolsTargets NAMESPACE celltools:: DESTINATION ${_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/celltoolsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/celltoolsConfig.cmake
  INSTALL_DESTINATION ${_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/celltoolsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/celltoolsConfig.cmake
              ${PROJECT_BINARY_DIR}/celltoolsConfigVersion.cmake
        DESTINATION ${_package_dir})

# pkg-config: the libraries are static, so --libs names everything a link
# needs, the C++ run-time library included (what the C++ compiler links
# beyond what the C compiler does), for C programs linked by cc.
set(_cxx_runtime "")
foreach(_lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT _lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT _lib IN_LIST _cxx_runtime)
    list(APPEND _cxx_runtime ${_lib})
  endif()
endforeach()
list(TRANSFORM _cxx_runtime PREPEND "-l")
list(JOIN _cxx_runtime " " PKGCONFIG_CXX_RUNTIME)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PKGCONFIG_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _up "/prefix/${_pkgconfig_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(PKGCONFIG_PREFIX "\${pcfiledir}/${_up}")
endif()
foreach(_pc ddm celltools-std celltools-val)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_pc}.pc.in ${PROJECT_BINARY_DIR}/${_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${_pc}.pc DESTINATION ${_pkgconfig_dir})
endforeach()
