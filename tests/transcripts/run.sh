#!/usr/bin/env bash
# Runs one transcript case against the program and compares every byte.
#
#   run.sh PROGRAM CASE_DIR
#
# A case folder holds:
#   input         the bytes typed (absent: an empty input)
#   travolen.txt  a start text (file or folder) put in the working directory
#   mode          optional: dev-full, closed-stdout or closed-stdin
#   stdout        the exact output expected (absent with dev-full)
#   stderr        the exact fault report expected, with its address written
#                 as ADDRESS (absent: nothing on standard error)
#   status        the exit code expected (absent: 0)
set -u
program=$(realpath "$1")
case_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ -e "$case_dir/travolen.txt" ] && cp -r "$case_dir/travolen.txt" "$work/"
input="$case_dir/input"
[ -f "$input" ] || input=/dev/null
mode=normal
[ -f "$case_dir/mode" ] && mode=$(cat "$case_dir/mode")

cd "$work" || exit 2
: >out
case "$mode" in
  normal) timeout 60 "$program" <"$input" >out 2>err ;;
  dev-full) timeout 60 "$program" <"$input" >/dev/full 2>err ;;
  closed-stdout) timeout 60 "$program" <"$input" >&- 2>err ;;
  closed-stdin) timeout 60 "$program" <&- >out 2>err ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
status=$?
LC_ALL=C sed -E 's/ bei [0-9A-F]{8}\./ bei ADDRESS./' err >err.masked

failed=0
expected_status=0
[ -f "$case_dir/status" ] && expected_status=$(cat "$case_dir/status")
if [ "$status" != "$expected_status" ]; then
  echo "exit code $status, expected $expected_status"
  failed=1
fi
compare() {  # actual expected-file name
  local expected=$2
  [ -f "$expected" ] || expected=/dev/null
  if ! cmp -s "$1" "$expected"; then
    echo "$3 differs:"
    diff <(od -An -c "$expected") <(od -An -c "$1") | head -n 20
    failed=1
  fi
}
[ "$mode" = dev-full ] || [ "$mode" = closed-stdout ] || compare out "$case_dir/stdout" stdout
compare err.masked "$case_dir/stderr" stderr
exit $failed
