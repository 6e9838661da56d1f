#!/usr/bin/env bash
# The bash completion of traitement-images-batch, as bash runs it on Tab:
# each row the words typed (the last one being completed) and what must be
# offered, in a scratch folder of tiles, other files and folders.
#   completion_test.sh COMPLETION BATCH_FOLDER
set -euo pipefail
completion=$1
PATH="$2:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tuiles resultats "mes tuiles"
touch 3B9ACA00t.bmp IMAGE1.BMP notes.txt liste.txt
# shellcheck source=/dev/null
source "$completion"
[ "$(complete -p traitement-images-batch)" = "complete -o filenames -F _traitement_images_batch traitement-images-batch" ] ||
  { echo "no completion for traitement-images-batch"; exit 1; }

failed=0
# expect "OFFERED|..." WORD...: the sorted offers, "|" between them.
expect() {
  local want=$1
  shift
  COMP_WORDS=(traitement-images-batch "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _traitement_images_batch || true
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [ "$got" != "$want" ]; then
    echo "FAIL  '$*': offered '$got', wanted '$want'"
    failed=$((failed + 1))
  fi
}

commands='check|help|mosaic|name|place|rename|sample|sort'
expect "--help|--version|$commands" ''
expect 'mosaic' mo
expect 'place' pl
expect '--help|--version' --
expect "$commands" help ''
expect 'sample|sort' help s
expect '--overview' mosaic --ov
expect '--save|--scan|--sync' sort --s
expect '' check --sa
expect '--bits|--count|--help|--rle|--size|--version' sample --
expect '--files-from|--help|--json|--map|--null|--quadrants|--quiet|--scan|--version|-0|-h|-q' check -
expect '-0' check -0
expect '--char|--help|--prefix|--version' name --
# Folders where the value is a DIR, any file where it is a FILE.
expect 'mes tuiles|resultats|tuiles' mosaic --save ''
expect 'resultats' mosaic --save = r
expect 'tuiles' check --quadrants 3 --scan t
expect 'liste.txt' sort --files-from l
expect '3B9ACA00t.bmp|IMAGE1.BMP|liste.txt|mes tuiles|notes.txt|resultats|tuiles' mosaic --overview ''
# Nothing where it is a number, digits or a letter.
expect '' sample tuiles --count ''
expect '' name 1 2 --prefix ''
expect '' mosaic --quadrants ''
# The list: tiles and folders; sample's folder; name's numbers.
expect '3B9ACA00t.bmp|IMAGE1.BMP|mes tuiles|resultats|tuiles' sort --save resultats ''
expect '3B9ACA00t.bmp|IMAGE1.BMP|mes tuiles|resultats|tuiles' place ''
expect 'mes tuiles' check -q me
expect 'mes tuiles|resultats|tuiles' sample ''
expect '' name ''

[ "$failed" -eq 0 ] || { echo "$failed failed"; exit 1; }
echo "completion: all cases pass"
