# Windows executables are linked statically, so that they need no DLL beside
# them, except those that load Qt: Qt's DLLs load the MinGW runtime DLLs, and
# a program that links Qt takes the same ones, so that one C++ runtime serves
# the whole process. A directory (and so every target made in it) asks for
# that with the property TI_SHARED_RUNTIME.
define_property(TARGET PROPERTY TI_SHARED_RUNTIME INHERITED
  BRIEF_DOCS "Link the MinGW runtime as DLLs" FULL_DOCS "Link the MinGW runtime as DLLs, as Qt does")
define_property(DIRECTORY PROPERTY TI_SHARED_RUNTIME INHERITED
  BRIEF_DOCS "Link the MinGW runtime as DLLs" FULL_DOCS "Link the MinGW runtime as DLLs, as Qt does")
add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:TI_SHARED_RUNTIME>>>:-static>")
