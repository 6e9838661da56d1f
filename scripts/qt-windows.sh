#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (MinGW-w64, posix threads, shared release
# libraries) from Debian's own source package of qt6-base, the version of the
# machine's Linux Qt, and prints the folder it is installed in.
#
#   scripts/qt-windows.sh            build when missing, print the prefix
#   scripts/qt-windows.sh --print    print the prefix the options name, build nothing
#
# The prefix is a cache outside the work tree, named by the Qt version and a
# hash of everything that shapes the build (Debian's version of the source,
# the compiler, the options below):
#   ${TI_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/traitement-images}/qt-6.4.2-mingw64-HASH
# It is built in a temporary folder beside it and renamed at the very end, so
# a build that stops half-way never counts; a second run takes no time.
# Besides Qt, the prefix's bin/ holds the MinGW runtime DLLs that Qt's DLLs
# load, and share/doc/ the licence texts and a note of how it was built.
#
# Needs: the packages of scripts/setup.sh's TI_QT_WINDOWS_PACKAGES (the host
# Qt tools moc, uic and rcc come from Debian's qt6-base-dev-tools).
# TI_QT_JOBS sets the parallel jobs (default: the cores, at most 8).
set -euo pipefail

step=starting
fail() {
  echo "qt-windows: step '$step' failed${1:+: $1}" >&2
  exit 1
}
trap 'fail' ERR

print_only=false
case "${1-}" in
  --print) print_only=true ;;
  "") ;;
  *) echo "usage: scripts/qt-windows.sh [--print]" >&2; exit 2 ;;
esac

step="finding the host Qt"
# The host tools and the source must be the same Qt: both are Debian's.
debian_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null) ||
  fail "qt6-base-dev-tools is not installed"
qt_version=${debian_version%%+*}
qt_version=${qt_version#*:}
host_cmake_dir=$(dpkg -L qt6-base-dev 2>/dev/null | awk '/\/cmake\/Qt6HostInfo\/Qt6HostInfoConfig.cmake$/ && !found { print; found = 1 }')
[ -n "$host_cmake_dir" ] || fail "no Qt6HostInfo CMake package (qt6-base-dev)"
host_cmake_dir=$(dirname "$(dirname "$host_cmake_dir")")
host_prefix=/usr

triple=x86_64-w64-mingw32
cc=$(command -v $triple-gcc-posix) || fail "$triple-gcc-posix not found (g++-mingw-w64-x86-64-posix)"
cxx=$(command -v $triple-g++-posix) || fail "$triple-g++-posix not found (g++-mingw-w64-x86-64-posix)"
compiler_version=$("$cxx" -dumpfullversion)

# Only what the window and its tests need: Core, Gui, Widgets, Test, the
# windows and offscreen platform plugins and the Windows styles; the widgets,
# dialogs, image and text formats the program never shows are left out (a
# fifth of the build's time). Debian's tarball has no src/3rdparty/wintab (so
# no tablet events) and none of Direct2D; Qt 6.4 fails to link the windows
# plugin with DirectWrite 3 and to compile it with OpenGL off unless dynamic
# GL is off too; Debian's cross patch would build androiddeployqt.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_network=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_direct2d=OFF
  -DFEATURE_directwrite3=OFF
  -DINPUT_opengl=no
  -DFEATURE_dynamicgl=OFF
  -DFEATURE_androiddeployqt=OFF
  -DFEATURE_graphicsview=OFF
  -DFEATURE_mdiarea=OFF
  -DFEATURE_calendarwidget=OFF
  -DFEATURE_colordialog=OFF
  -DFEATURE_fontdialog=OFF
  -DFEATURE_wizard=OFF
  -DFEATURE_undoview=OFF
  -DFEATURE_textodfwriter=OFF
  -DFEATURE_pdf=OFF
  -DFEATURE_movie=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_dockwidget=OFF
  -DFEATURE_dial=OFF
  -DFEATURE_lcdnumber=OFF
  -DFEATURE_keysequenceedit=OFF
  -DFEATURE_fontcombobox=OFF
  -DFEATURE_datetimeedit=OFF
  -DFEATURE_textmarkdownreader=OFF
  -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_testlib_selfcover=OFF
)
runtime_dlls=(
  "$(dirname "$("$cxx" -print-libgcc-file-name)")/libstdc++-6.dll"
  "$(dirname "$("$cxx" -print-libgcc-file-name)")/libgcc_s_seh-1.dll"
  "/usr/$triple/lib/libwinpthread-1.dll"
)

toolchain="set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
"

# Everything that shapes what is installed goes into the prefix's name.
# Bump the layout when the prefix's contents change in another way (the
# licences, the build note, the runtime DLLs beside Qt's).
layout=2
key=$(printf '%s\n' "$debian_version" "$compiler_version" "${options[@]}" "${runtime_dlls[@]}" \
        "$toolchain" "layout $layout" | sha256sum | cut -c1-12)
cache=${TI_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/traitement-images}
prefix="$cache/qt-$qt_version-mingw64-$key"
if $print_only || [ -f "$prefix/.ti-complete" ]; then
  echo "$prefix"
  exit 0
fi

step="making the cache folder"
mkdir -p "$cache"
# One build at a time for a given prefix; a second caller waits, then finds it.
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.ti-complete" ]; then
  echo "$prefix"
  exit 0
fi
[ ! -e "$prefix" ] || rm -rf "$prefix"
work=$(mktemp -d "$prefix.building.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=${TI_QT_JOBS:-$(nproc)}
[ "$jobs" -le 8 ] || jobs=8
echo "qt-windows: building Qt $qt_version for Windows into $prefix ($jobs jobs; about 45 CPU-minutes)" >&2
started=$SECONDS

step="writing a private apt source list"
# The source comes from the archive the machine's own apt sources name,
# through a list of our own: the machine's apt setup is left as it is.
. /etc/os-release
codename=${VERSION_CODENAME:?}
archive=${TI_DEBIAN_ARCHIVE:-}
if [ -z "$archive" ]; then
  archive=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk -v suite="$codename" '
      /^$/ { if (uri != "" && has_suite) { print uri; exit } uri = ""; has_suite = 0; next }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) has_suite = 1 }
      END { if (uri != "" && has_suite) print uri }' | head -n1)
fi
if [ -z "$archive" ]; then
  archive=$(grep -hs -E "^deb[[:space:]]" /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
    awk -v suite="$codename" '{ for (i = 2; i < NF; i++) if ($(i + 1) == suite && $i !~ /^\[/) { print $i; exit } }' |
    head -n1)
fi
[ -n "$archive" ] || fail "no apt source for $codename found (set TI_DEBIAN_ARCHIVE to the archive's URI)"
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/sources/debian-src.sources" <<EOF
Types: deb-src
URIs: $archive
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_options=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$apt_dir/sources"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User="$(id -un)")

step="reading the source index (apt-get update)"
apt-get "${apt_options[@]}" -q --error-on=any update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail; }

step="fetching the source of qt6-base $debian_version (apt-get source)"
mkdir -p "$work/source"
(cd "$work/source" && apt-get "${apt_options[@]}" -q source "qt6-base=$debian_version") \
  >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; fail; }
src=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
[ -n "$src" ] && [ -f "$src/CMakeLists.txt" ] || fail "no unpacked source in $work/source"
source_files=$(cd "$work/source" && ls -1 ./*.dsc ./*.tar.* 2>/dev/null | sed 's|^\./||')

step="configuring Qt"
printf '%s\n' "$toolchain" >"$work/toolchain.cmake"
build="$work/build"
cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH="$host_prefix" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
  "${options[@]}" >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; fail; }

step="building Qt"
nice cmake --build "$build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { grep -E -m 20 'error|Error' "$work/build.log" >&2; tail -n 20 "$work/build.log" >&2; fail; }

step="installing Qt into a temporary folder"
# Installed under DESTDIR: the paths Qt keeps are the final ones.
DESTDIR="$work/install" cmake --install "$build" >"$work/install.log" 2>&1 ||
  { tail -n 20 "$work/install.log" >&2; fail; }
staged="$work/install$prefix"
[ -f "$staged/bin/Qt6Widgets.dll" ] && [ -f "$staged/plugins/platforms/qwindows.dll" ] &&
  [ -f "$staged/plugins/platforms/qoffscreen.dll" ] || fail "Qt6Widgets.dll or a platform plugin is missing"

step="adding the MinGW runtime, the licences and the build note"
cp "${runtime_dlls[@]}" "$staged/bin/"
# Every licence text that Qt and the libraries bundled in it use, and
# Debian's account of which applies to which file.
doc="$staged/share/doc/qt"
mkdir -p "$doc"
cp "$src"/LICENSES/*.txt "$doc/"
cp "$src/debian/copyright" "$doc/copyright.txt"
[ -f "$doc/LGPL-3.0-only.txt" ] || fail "the LGPL-3 text is not in the source's LICENSES folder"
{
  echo "Qt $qt_version for Windows (x86_64, MinGW-w64 $compiler_version, posix threads), shared libraries."
  echo
  echo "Built from Debian's source package qt6-base, version $debian_version"
  echo "($archive, $codename), with Debian's patches applied by dpkg-source:"
  printf '  %s\n' $source_files
  echo
  echo "Configured with CMake:"
  printf '  %s\n' "${options[@]}"
  echo "  -DQT_HOST_PATH=$host_prefix (Debian's qt6-base-dev-tools for moc, uic and rcc)"
  echo
  echo "Qt is used under the GNU Lesser General Public License, version 3"
  echo "(LGPL-3.0-only.txt beside this note); copyright.txt says which licence"
  echo "covers each part of Qt, the libraries bundled in it included. Its source"
  echo "is the package above, on any Debian 12 machine:"
  echo "  apt-get source qt6-base=$debian_version"
} >"$doc/BUILD.txt"
touch "$staged/.ti-complete"

step="putting the build in place"
mv "$staged" "$prefix"
echo "qt-windows: Qt $qt_version for Windows built in $((SECONDS - started)) s" >&2
echo "$prefix"
