# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTI_BUILD_UI=OFF
# The executables are linked statically, so they run under Wine or on Windows
# without any DLL beside them. Tests run under Wine (see TI_WINE_PREFIX below).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TI_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix threads flavour: std::thread and std::mutex need it with GCC 12.
find_program(CMAKE_C_COMPILER NAMES ${TI_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TI_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TI_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows executables built here run under Wine, in a prefix of the build
# tree's own; cmake/wine-run.in makes the script that every run goes through.
find_program(TI_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TI_WINE64 NAMES wine64 wine)
find_program(TI_WINESERVER NAMES wineserver64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TI_WINESERVER NAMES wineserver)
if(TI_WINE64 AND TI_WINESERVER)
  set(TI_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TI_WINE_RUN})
endif()
