# Sourced by ./run and ./test: installs the Debian packages the build needs when
# any is missing, then configures and builds a tree.
# ti_install PACKAGE...   installs what dpkg does not list as installed
# ti_build DIR [CMAKE ARGS...]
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
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-wine librsvg2-bin qt6-translations-l10n help2man)
# What the Debian package and the checks of what is installed need: CPack's
# dpkg-shlibdeps (dpkg-dev, file), lintian and the validators.
TI_PACKAGING_PACKAGES=(dpkg-dev file lintian desktop-file-utils appstream man-db)
# What ./test needs besides: clang and its libFuzzer and sanitizer runtimes,
# and the packaging tools.
TI_CHECK_PACKAGES=(clang libclang-rt-14-dev "${TI_PACKAGING_PACKAGES[@]}")
# What bench/window needs besides: an X server without a screen, and the X
# client library its visiting client is written with.
TI_WINDOW_BENCH_PACKAGES=(xvfb libxcb1-dev libbenchmark-dev bc)

# ti_stage NAME   marks the start of a stage of ./test, with the time so far
ti_stage() {
  echo "=== $1 (${SECONDS} s)"
}

# What the sanitizer tree runs with: an allocation too large for memory
# fails as it would without the sanitizer (the code handles that), any
# report ends the test, and leaks inside system libraries are passed over.
ti_sanitizer_environment() {
  export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS="suppressions=$TI_ROOT/scripts/lsan-system.supp:print_suppressions=0"
}

ti_build() {
  local dir=$1
  shift
  # A part of the tree that arrived since the last configure (a folder with
  # its own CMakeLists.txt) is only seen by configuring again.
  local lists
  lists=$(cd "$TI_ROOT" && find . \( -path ./.git -o -path './build*' \) -prune -o -name CMakeLists.txt -print |
    LC_ALL=C sort | cksum)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$TI_ROOT" -B "$dir" -G Ninja "$@" || return 1
  elif [ "$(cat "$dir/.ti-cmake-lists" 2>/dev/null)" != "$lists" ]; then
    cmake -S "$TI_ROOT" -B "$dir" || return 1
  fi
  echo "$lists" >"$dir/.ti-cmake-lists"
  cmake --build "$dir" --parallel "$(nproc)"
}
