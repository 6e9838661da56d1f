#!/bin/sh
# Fails when a program holds anything of the reference library's own, as
# `nm -C` names it:
#   not_in_programs.sh NM REFERENCE_LIBRARY CORE_LIBRARY PROGRAM...
set -eu
nm=$1
reference=$2
core=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

defined() {
  "$nm" -C --defined-only "$1" | sed -n 's/^[0-9a-fA-F]* [A-Za-z] \(.*\)$/\1/p' | sort -u
}

# The reference's own functions and data: what it defines that the core
# does not. Inline code of the core's headers is defined in both, weak on
# Linux and as a plain definition in a Windows object.
defined "$core" >"$work/core"
"$nm" -C --defined-only "$reference" | sed -n 's/^[0-9a-fA-F]* [TtDdBbRr] \(ti::.*\)$/\1/p' | sort -u \
  | comm -23 - "$work/core" >"$work/reference"
if ! [ -s "$work/reference" ]; then
  echo "FAILED: no symbols of the reference's own in $reference" >&2
  exit 1
fi

status=0
for program in "$@"; do
  "$nm" -C "$program" | sed -n 's/^[0-9a-fA-F ]* [A-Za-z] \(.*\)$/\1/p' | sort -u >"$work/program"
  # A program without its symbols would prove nothing.
  if ! grep -q '^ti::PictureFile::open(' "$work/program"; then
    echo "FAILED: $program has no symbols to look through" >&2
    status=1
    continue
  fi
  comm -12 "$work/reference" "$work/program" >"$work/both"
  if [ -s "$work/both" ]; then
    echo "FAILED: $program holds the reference's" >&2
    sed 's/^/  /' "$work/both" >&2
    status=1
  fi
done
exit $status
