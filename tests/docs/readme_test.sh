#!/usr/bin/env bash
# The README's first screen and the documents' links: the README opens on what
# the program does and its two pictures, and gives ./run and ./test there; every
# relative link of the README, CONTRIBUTING.md and docs/ leads to a file of the
# repository, and every "#anchor" to a heading of it.
#   readme_test.sh SOURCE
set -euo pipefail
source_dir=$1
cd "$source_dir"
failed=0
fail() {
  echo "FAIL  $*"
  failed=$((failed + 1))
}

first_screen=$(head -n 40 README.md)
for wanted in '](docs/pictures/window.png)' '](docs/pictures/overview.png)' './run ' './test '; do
  [[ $first_screen == *"$wanted"* ]] || fail "the README's first 40 lines do not give $wanted"
done
[ "$(sed -n 3p README.md | cut -c1-17)" = "traitement-images" ] ||
  fail "the README does not open on what the program does: $(sed -n 3p README.md)"

# GitHub's anchor of a heading: lower case, punctuation dropped, blanks as "-".
anchors() {
  sed -n 's/^#\{1,6\} //p' "$1" | tr '[:upper:]' '[:lower:]' | sed "s/[^[:alnum:] _-]//g; s/ /-/g"
}

for document in README.md CONTRIBUTING.md docs/*.md; do
  folder=$(dirname "$document")
  while IFS= read -r link; do
    target=${link%%#*} anchor=
    [[ $link == *#* ]] && anchor=${link#*#}
    file=$document
    [ -z "$target" ] || file="$folder/$target"
    if [ ! -e "$file" ]; then
      fail "$document links to $link: no such file"
    elif [ -n "$anchor" ] && ! anchors "$file" | grep -qxF "$anchor"; then
      fail "$document links to $link: no such heading"
    fi
  done < <(grep -o '](\([^)]*\))' "$document" | sed 's/^](\(.*\))$/\1/' | grep -v '^[a-z]*://')
done

[ "$failed" -eq 0 ] || { echo "$failed failed"; exit 1; }
echo "readme: the first screen and every link hold"
