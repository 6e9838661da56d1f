#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, as anyone would with
# `cmake --install`, and checks what lands there and that it runs from there:
#   installed_programs.sh files BUILD EXPECTED_LIST VERSION
#       exactly the listed files, nothing pointing back into the build or
#       source tree; both programs answer --version; the bash completion
#       completes a command of the installed program; the installed
#       traitement-images-batch makes a mosaic of a few sample tiles; the
#       installed window starts under the offscreen platform, waits in its
#       event loop and closes on SIGTERM, saying nothing on the way
#   installed_programs.sh validate BUILD CHECK_INSTALLED
#       the desktop entry, metainfo and man pages pass the validators
set -euo pipefail
mode=$1
build=$2
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A prefix with a space and a letter outside ASCII: any folder must do.
work=$(mktemp -d "$PWD/install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/pré fix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

if [ "$mode" = validate ]; then
  "$3" "$prefix"
  exit
fi

expected_list=$3
version=$4

# Exactly the expected files, with the modes an install gives them.
(cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort) >"$work/files"
diff -u "$expected_list" "$work/files" || fail "the installed files differ from $expected_list"
bad_modes=$(cd "$prefix" && find . -mindepth 1 \( -type d -o -path ./bin/\* \) ! -perm 755 -printf '%P\n'
            find . -type f ! -path ./bin/\* ! -perm 644 -printf '%P\n')
[ -z "$bad_modes" ] || fail "unexpected permissions: $bad_modes"

# Nothing refers back to where it was built: no run path in the programs, no
# build or source folder in the other files.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
for program in "$prefix"/bin/*; do
  if readelf --dynamic "$program" | grep -q '(RPATH)\|(RUNPATH)'; then
    fail "$program has a run path: $(readelf --dynamic "$program" | grep 'R.*PATH')"
  fi
done
while IFS= read -r file; do
  case $file in bin/*) continue ;; esac
  if zcat --force "$prefix/$file" | grep -qF -e "$build" -e "$source_dir"; then
    fail "$file names the build or source folder"
  fi
done <"$work/files"

# --version, from the installed programs.
for program in traitement-images traitement-images-batch; do
  said=$("$prefix/bin/$program" --version) || fail "$program --version failed"
  [ "$said" = "$program $version" ] || fail "$program --version said '$said', not '$program $version'"
done

# The installed completion, as bash finds it, completes a command of the
# installed program.
offered=$(PATH="$prefix/bin:$PATH" bash -c '
  source "$1/share/bash-completion/completions/traitement-images-batch"
  COMP_WORDS=(traitement-images-batch mos) COMP_CWORD=1
  _traitement_images_batch
  echo "${COMPREPLY[*]}"' completion "$prefix") || fail "the bash completion failed"
[ "$offered" = mosaic ] || fail "the bash completion offered '$offered' for 'mos'"

# A mosaic of the top left quadrant from four sample tiles, one a quadrant.
batch="$prefix/bin/traitement-images-batch"
mkdir "$work/tiles" "$work/results"
"$batch" sample "$work/tiles" --count 4 --size 16 >/dev/null || fail "sample"
said=$("$batch" mosaic --save "$work/results" --quadrants 1 --scan "$work/tiles") || fail "mosaic failed"
[ "$said" = "Traitement Terminé" ] || fail "mosaic said '$said'"
[ "$(ls "$work/results")" = image1.bmp ] || fail "mosaic wrote: $(ls "$work/results")"
[ "$(stat --format=%s "$work/results/image1.bmp")" -eq 118456898 ] || fail "image1.bmp has the wrong size"
[ "$(head --bytes=2 "$work/results/image1.bmp")" = BM ] || fail "image1.bmp is no BMP file"

# The window: started, it must come to wait in its event loop (its main
# thread asleep in poll), stay there, and close at once on SIGTERM.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/runtime"
mkdir --mode=700 "$XDG_RUNTIME_DIR"
(cd "$work" && exec "$prefix/bin/traitement-images") >"$work/window.out" 2>"$work/window.err" &
window=$!
waiting=0
for _ in $(seq 600); do
  kill -0 "$window" 2>/dev/null || break
  case $(cat "/proc/$window/wchan" 2>/dev/null) in
    *poll*) waiting=$((waiting + 1)) ;;
    *) waiting=0 ;;
  esac
  [ "$waiting" -lt 10 ] || break
  sleep 0.1
done
if ! kill -0 "$window" 2>/dev/null; then
  status=0
  wait "$window" || status=$?
  fail "the window ended by itself (status $status): $(cat "$work/window.err")"
fi
[ "$waiting" -ge 10 ] || { kill -KILL "$window"; fail "the window never came to wait in its event loop"; }
kill -TERM "$window"
status=0
timeout 30 tail --pid="$window" -f /dev/null || { kill -KILL "$window"; fail "the window did not close on SIGTERM"; }
wait "$window" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 143 ] || fail "the window closed with status $status"
[ ! -s "$work/window.err" ] || fail "the window said on standard error: $(cat "$work/window.err")"
[ ! -s "$work/window.out" ] || fail "the window said on standard output: $(cat "$work/window.out")"
echo "installed into '$prefix': $(wc -l <"$work/files") files; both programs ran"
