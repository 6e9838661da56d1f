# Warnings every target of ours builds with; third-party headers come in as
# SYSTEM. -DTI_WERROR=ON makes them errors, as ./test and ./test-windows do.
option(TI_WERROR "Treat the compiler's warnings as errors" OFF)
add_library(ti_warnings INTERFACE)
if(MSVC)
  target_compile_options(ti_warnings INTERFACE /W4 /permissive- $<$<BOOL:${TI_WERROR}>:/WX>)
else()
  target_compile_options(ti_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
    -Wcast-qual
    $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op -Wuseless-cast>
    $<$<BOOL:${TI_WERROR}>:-Werror>)
endif()
