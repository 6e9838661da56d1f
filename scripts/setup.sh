# Sourced by ./run and ./test: installs the Debian packages the build needs when
# any is missing, then configures and builds a tree.
# ti_install PACKAGE...   installs what dpkg does not list as installed
# ti_build DIR [CMAKE ARGS...], ti_preset NAME [...]   configure (when asked
# for other options than the tree has) and build a tree
ti_install() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" ||
    { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; }
}

TI_BASE_PACKAGES=(cmake ninja-build g++ make libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libgl-dev fonts-wine librsvg2-bin qt6-translations-l10n
  help2man)
# What the Debian package and the checks of what is installed need: CPack's
# dpkg-shlibdeps (dpkg-dev, file), lintian and the validators.
TI_PACKAGING_PACKAGES=(dpkg-dev file lintian desktop-file-utils appstream man-db)
# What ./test needs besides: clang and its libFuzzer and sanitizer runtimes,
# clang-format and clang-tidy, strace (which the --sync test watches the
# program with), and the packaging tools.
TI_CHECK_PACKAGES=(clang libclang-rt-14-dev clang-format clang-tidy strace "${TI_PACKAGING_PACKAGES[@]}")
# What bench/window needs besides: an X server without a screen, the X
# client library its visiting client is written with, and for its screen
# reader's client a session bus, the AT-SPI bus and its Python bindings.
TI_WINDOW_BENCH_PACKAGES=(xvfb libxcb1-dev libbenchmark-dev bc dbus-daemon at-spi2-core python3-pyatspi)
# What ./test-windows needs: MinGW-w64 and Wine, and for scripts/qt-windows.sh
# the host's Qt tools, apt's source fetching (dpkg-source) and the archive's keys;
# for the package tests Xvfb, xwininfo (x11-utils) and wrestool (icoutils).
TI_WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 fonts-wine fonts-dejavu-core googletest
  qt6-base-dev qt6-base-dev-tools dpkg-dev xz-utils debian-archive-keyring librsvg2-bin icoutils xvfb x11-utils)
# What ./package windows needs besides: the installer maker, zip, and Qt's French texts.
TI_WINDOWS_PACKAGE_PACKAGES=(nsis zip unzip qt6-translations-l10n)

# ti_sample_folder BATCH SAMPLE   makes the sample folder SAMPLE, when it is
# missing, with the command line BATCH: "tuiles", 400 generated tiles whose
# names read as tiles of all four quadrants, at 4, 8 (RLE and plain), 16 and
# 24 bits, and "resultats", empty, for the results. It is made beside and
# renamed into place, so that a run that stops half-way leaves none.
ti_sample_folder() {
  local batch=$1 sample=$2
  [ ! -d "$sample" ] || return 0
  echo "Making the sample folder $sample"
  local making="$sample.making"
  rm -rf "$making"
  mkdir -p "$making/tuiles" "$making/resultats"
  # Each run rewrites the first names of the one before, so that tiles 0-79
  # are 24-bit, 80-159 16-bit, 160-239 8-bit, 240-319 8-bit RLE, 320-399 4-bit.
  local run
  for run in "400 --bits 4" "320 --bits 8 --rle" "240 --bits 8" "160 --bits 16" "80 --bits 24"; do
    # shellcheck disable=SC2086 # the count and the options, word by word
    "$batch" sample "$making/tuiles" --count $run >/dev/null || return 1
  done
  mv "$making" "$sample"
}

# ti_source_date_epoch   prints the time every package stamps its entries
# with: SOURCE_DATE_EPOCH when set, else the commit's time, else (outside a
# git checkout) CHANGELOG.md's
ti_source_date_epoch() {
  if [ -n "${SOURCE_DATE_EPOCH-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
  elif ! git -C "$TI_ROOT" log -1 --format=%ct 2>/dev/null; then
    stat --format=%Y "$TI_ROOT/CHANGELOG.md"
  fi
}

# ti_stage NAME   marks the start of a stage of ./test, with the time so far
ti_stage() {
  echo "=== $1 (${SECONDS} s)"
}

# ti_configure DIR [WHAT...] -- CMAKE COMMAND...   configures the tree DIR
# with the cmake command unless that command, with WHAT (what else it reads,
# such as the presets' file), is what last configured it: a new tree at once,
# one configured another way (or not by these functions) afresh, so that no
# option of an earlier configure stays in its cache. The command and WHAT
# are kept in DIR/ti-configured-with.
ti_configure() {
  local dir=$1 record=$1/ti-configured-with wanted
  shift
  wanted=$(printf '%s\n' "$@")
  while [ $# -gt 0 ] && [ "$1" != -- ]; do shift; done
  shift
  if [ -f "$dir/CMakeCache.txt" ]; then
    [ -f "$record" ] && [ "$(cat "$record")" = "$wanted" ] && return 0
    (cd "$TI_ROOT" && "$@" --fresh) || return 1
  else
    (cd "$TI_ROOT" && "$@") || return 1
  fi
  printf '%s\n' "$wanted" >"$record"
}

# ti_build DIR [CMAKE ARGS...]   configures a tree with these arguments (once,
# or again when they change: ti_configure) and builds it
ti_build() {
  local dir=$1
  shift
  ti_configure "$dir" -- cmake -S "$TI_ROOT" -B "$dir" -G Ninja "$@" || return 1
  cmake --build "$dir" --parallel "$(nproc)"
}

# ti_preset NAME [CMAKE ARGS...] [--target TARGET...]   configures the tree of
# a preset of CMakePresets.json with these arguments (once, or again when
# they or the presets change: ti_configure) and builds it, as
# `cmake --preset NAME && cmake --build --preset NAME` would: all of it, or
# the targets named; its tests run with `ctest --preset NAME`. The preset
# NAME has the tree build-NAME/, default build/.
ti_preset() {
  local name=$1 dir="$TI_ROOT/build"
  shift
  [ "$name" = default ] || dir+="-$name"
  local configure=() targets=()
  while [ $# -gt 0 ] && [ "$1" != --target ]; do
    configure+=("$1")
    shift
  done
  [ $# -eq 0 ] || { shift; targets=(--target "$@"); }
  ti_configure "$dir" "$(cksum <"$TI_ROOT/CMakePresets.json")" -- cmake --preset "$name" "${configure[@]}" ||
    return 1
  (cd "$TI_ROOT" && cmake --build --preset "$name" --parallel "$(nproc)" "${targets[@]}")
}

# ti_windows_build DIR QT_PREFIX [TARGET...]   configures (as ti_build does)
# and builds the Windows tree against the Qt for Windows at QT_PREFIX
# (scripts/qt-windows.sh), all of it or the targets named. A tree configured
# for another Qt, or without the window, is configured afresh.
ti_windows_build() {
  local dir=$1 qt=$2
  shift 2
  ti_configure "$dir" -- cmake -S "$TI_ROOT" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TI_ROOT/cmake/mingw-w64-x86_64.cmake" -DTI_QT_WINDOWS_PREFIX="$qt" -DTI_BUILD_UI=ON \
    -DTI_WERROR=ON || return 1
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}
