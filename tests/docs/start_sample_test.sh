#!/usr/bin/env bash
# ./run's end, scripts/start-sample, on a scratch sample folder: it makes the
# folder once (400 tiles in "tuiles", an empty "resultats"), then says what to
# do in the window, in two or three lines, before the window starts; here the
# window is asked for its version, which it prints and ends.
#   start_sample_test.sh BUILD VERSION
set -euo pipefail
TI_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# ./run ends in scripts/start-sample, on sample/ beside it.
last=$(grep -v '^[[:space:]]*\(#.*\)\{0,1\}$' "$TI_ROOT/run" | tail -n 1)
[ "$last" = 'exec "$TI_ROOT/scripts/start-sample" "$build" "$TI_ROOT/sample" "$@"' ] ||
  fail "./run does not end by starting scripts/start-sample: $last"

for round in first again; do
  said=$("$TI_ROOT/scripts/start-sample" "$build" "$work/sample" --version) || fail "start-sample failed"
  mapfile -t lines <<<"$said"
  [ "${lines[-1]}" = "traitement-images $version" ] || fail "the window did not start last: ${lines[-1]}"
  steps=("${lines[@]:0:${#lines[@]}-1}")
  if [ "$round" = first ]; then
    [ "${steps[0]}" = "Making the sample folder $work/sample" ] || fail "no word of the sample folder: ${steps[0]}"
    steps=("${steps[@]:1}")
  fi
  [ ${#steps[@]} -ge 2 ] && [ ${#steps[@]} -le 3 ] || fail "$round: ${#steps[@]} lines of steps: $said"
  text="${steps[*]}"
  for word in '"tuiles"' '"Scan"' '"resultats"' 'Image1' '"Traitement images"'; do
    [[ $text == *$word* ]] || fail "$round: the steps do not name $word: $text"
  done
  for line in "${steps[@]}"; do
    [ ${#line} -le 80 ] || fail "a line wider than a terminal: $line"
  done
done

[ "$(find "$work/sample/tuiles" -name '*.bmp' | wc -l)" -eq 400 ] || fail "the sample has not 400 tiles"
[ -z "$(ls -A "$work/sample/resultats")" ] || fail "resultats is not empty"
echo "start-sample: the sample made once, the steps said before the window"
