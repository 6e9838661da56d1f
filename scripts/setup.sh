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
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-wine)

ti_build() {
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$TI_ROOT" -B "$dir" -G Ninja "$@" || return 1
  fi
  cmake --build "$dir" --parallel "$(nproc)"
}
