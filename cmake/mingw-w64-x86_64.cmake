# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTI_QT_WINDOWS_PREFIX="$(scripts/qt-windows.sh)"
# or, without the window, -DTI_BUILD_UI=OFF instead of the Qt prefix.
# The executables without Qt are linked statically, so they run under Wine or
# on Windows without any DLL beside them; those with Qt load the MinGW runtime
# DLLs that Qt's own DLLs load (cmake/WindowsRuntime.cmake).
# Tests run under Wine (see TI_WINE_PREFIX below).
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

# Qt for Windows, as scripts/qt-windows.sh builds it: its prefix is one more
# root for the package searches, and its tools (moc, uic, rcc) are the host's,
# from Debian's qt6-base-dev-tools.
set(TI_QT_WINDOWS_PREFIX "" CACHE PATH "Qt for Windows, as scripts/qt-windows.sh prints it")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TI_QT_WINDOWS_PREFIX)
if(TI_QT_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TI_QT_WINDOWS_PREFIX})
  file(GLOB ti_host_info /usr/lib/*/cmake/Qt6HostInfo/Qt6HostInfoConfig.cmake /usr/lib/cmake/Qt6HostInfo/Qt6HostInfoConfig.cmake)
  if(ti_host_info)
    list(GET ti_host_info 0 ti_host_info)
    get_filename_component(ti_host_info ${ti_host_info} DIRECTORY)
    get_filename_component(QT_HOST_PATH_CMAKE_DIR ${ti_host_info} DIRECTORY CACHE)
    set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, for moc, uic and rcc")
  endif()
endif()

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
