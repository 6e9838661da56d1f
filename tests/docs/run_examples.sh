#!/usr/bin/env bash
# Runs every command example of the documents given, each document in a
# scratch folder of its own, its examples in the order it gives them:
#   README.md     each line of a code block that runs traitement-images-batch;
#                 in a "console" block, "$ COMMAND" and then the lines it
#                 prints, which must be what it prints, and "[exit status N]"
#                 when it ends with another status than 0
#   PAGE.1.gz     each such line of a man page's EXAMPLES
#   help          each command's examples in its own --help, after
#                 "traitement-images-batch sample tuiles"
# A line ending in "\" or "|" goes on on the next. Every example must end with
# its status (0 unless the document says), and the first of each document
# must make its tiles with "sample".
#   run_examples.sh BUILD DOCUMENT...
set -uo pipefail
build=$(cd "$1" && pwd)
shift
export PATH="$build/tools:$build/app:$PATH" LC_ALL=C.UTF-8
batch=traitement-images-batch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 ran=0

# The examples of a document as lines "C COMMAND" and, after one, "O LINE"
# for each line it must print.
examples() {
  case $1 in
    help)
      echo "C $batch sample tuiles"
      "$batch" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' | while read -r command; do
        [ "$command" = help ] || "$batch" "$command" --help | sed -n '/^Examples:/,/^$/s/^  //p'
      done | commands_of
      ;;
    *.gz)
      zcat "$1" | sed -n '/^\.SH EXAMPLES/,/^\.SH /p' | sed -n '/^\.nf/,/^\.fi/{/^\.[nf][fi]/d;p}' |
        sed 's/\\-/-/g; s/\\e/\\/g; s/\\(aq/'"'"'/g' | commands_of
      ;;
    *)
      awk -v batch="$batch" '
        /^```/ {
          if (!block) { block = 1; console = ($0 ~ /^```console/); next }
          block = 0; expecting = 0; next
        }
        !block { next }
        console && /^\$ / { print "C " substr($0, 3); expecting = 1; next }
        console && expecting && /^\[exit status [0-9]+\]$/ { print "S " $3 + 0; next }
        console && expecting { print "O " $0; next }
        console { next }
        { print "L " $0 }' "$1" | {
        # Lines of plain blocks go through commands_of, in their place.
        while IFS= read -r line; do
          case $line in L\ *) printf '%s\n' "${line#L }" | commands_of ;; *) printf '%s\n' "$line" ;; esac
        done
      } | join_continued
      ;;
  esac
}

# Command lines, joined where a line ends in "\", as "C COMMAND" when they run
# traitement-images-batch.
commands_of() {
  join_plain | while IFS= read -r command; do
    case " $command" in
      *" $batch "* | *"|$batch "*) printf 'C %s\n' "$command" ;;
    esac
  done
}
join_plain() {
  local line joined=
  while IFS= read -r line; do
    if [[ $line == *\\ ]]; then
      joined+="${line%\\} "
    elif [[ $line == *\| ]]; then
      joined+="$line "
    else
      printf '%s\n' "$joined$line"
      joined=
    fi
  done
  [ -z "$joined" ] || printf '%s\n' "$joined"
}
# A console block's "$ COMMAND \" goes on after its own line.
join_continued() {
  local line joined=
  while IFS= read -r line; do
    if [ -n "$joined" ]; then
      line="C $joined${line#? }"
      joined=
    fi
    if [[ $line == C\ *\\ ]]; then joined="${line#C }" joined="${joined%\\} "; else printf '%s\n' "$line"; fi
  done
}

run_example() {  # FOLDER COMMAND EXPECTED STATUS
  local folder=$1 command=$2 expected=$3 want=$4 out status=0
  ran=$((ran + 1))
  out=$(cd "$folder" && bash -o pipefail -c "$command" </dev/null 2>"$work/err") || status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL  $command"
    echo "      exit status $status: $(cat "$work/err")"
    failed=$((failed + 1))
  elif [ -n "$expected" ] && [ "$out" != "$expected" ]; then
    echo "FAIL  $command"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$out") | sed 's/^/      /'
    failed=$((failed + 1))
  else
    echo "ok    $command"
  fi
}

for document in "$@"; do
  echo "=== $document"
  folder=$(mktemp -d "$work/document.XXXXXX")
  examples "$document" >"$work/examples" || { echo "FAIL  cannot read $document"; failed=$((failed + 1)); continue; }
  first=$(sed -n 's/^C //p' "$work/examples" | head -n 1)
  if [[ $first != "$batch sample "* ]]; then
    echo "FAIL  $document: its first example does not make its tiles with sample: '$first'"
    failed=$((failed + 1))
  fi
  command= expected= status=0
  while IFS= read -r line; do
    case $line in
      C\ *)
        [ -z "$command" ] || run_example "$folder" "$command" "$expected" "$status"
        command=${line#C } expected= status=0
        ;;
      O\ *) expected+="${expected:+$'\n'}${line#O }" ;;
      S\ *) status=${line#S } ;;
    esac
  done <"$work/examples"
  [ -z "$command" ] || run_example "$folder" "$command" "$expected" "$status"
  rm -rf "$folder"
done

echo "$ran examples run, $failed failed"
[ "$ran" -gt 0 ] && [ "$failed" -eq 0 ]
