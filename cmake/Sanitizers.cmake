# AddressSanitizer and UndefinedBehaviorSanitizer for a second build tree (-DTI_SANITIZE=ON).
add_library(ti_sanitizers INTERFACE)
if(TI_SANITIZE OR TI_FUZZ)
  set(_ti_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(ti_sanitizers INTERFACE ${_ti_san})
  target_link_options(ti_sanitizers INTERFACE ${_ti_san})
endif()
