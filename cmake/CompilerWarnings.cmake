# Warnings every target of ours builds with; third-party headers come in as SYSTEM.
add_library(ti_warnings INTERFACE)
if(MSVC)
  target_compile_options(ti_warnings INTERFACE /W4 /permissive-)
else()
  target_compile_options(ti_warnings INTERFACE -Wall -Wextra -Wpedantic)
endif()
