# Sanitizers for build trees of their own: AddressSanitizer with
# UndefinedBehaviorSanitizer (-DTI_SANITIZE=ON), or ThreadSanitizer
# (-DTI_TSAN=ON); the two cannot share a tree.
add_library(ti_sanitizers INTERFACE)
if(TI_SANITIZE AND TI_TSAN)
  message(FATAL_ERROR "TI_SANITIZE and TI_TSAN need trees of their own")
endif()
if(TI_SANITIZE OR TI_FUZZ)
  set(_ti_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(TI_TSAN)
  set(_ti_san -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(_ti_san)
  target_compile_options(ti_sanitizers INTERFACE ${_ti_san})
  target_link_options(ti_sanitizers INTERFACE ${_ti_san})
endif()
