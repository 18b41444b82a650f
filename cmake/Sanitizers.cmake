# CELLTOOLS_SANITIZE=address,undefined (or thread) instruments every target.
# Any sanitizer finding aborts the program so that a test run fails on it.
if(CELLTOOLS_SANITIZE)
  set(_san_flags -fsanitize=${CELLTOOLS_SANITIZE} -fno-omit-frame-pointer -g)
  if(CELLTOOLS_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
  # Programs built outside this build against its libraries need them too.
  set(CELLTOOLS_SANITIZE_FLAGS ${_san_flags})
endif()
