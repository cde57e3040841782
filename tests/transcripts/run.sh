#!/usr/bin/env bash
# Runs one transcript case against the program and compares every byte.
#
#   run.sh PROGRAM CASE_DIR
#
# A case folder holds:
#   args          the command-line arguments, one a line (absent: none)
#   input         the bytes typed (absent: an empty input)
#   travolen.txt  a start text (file or folder) put in the working directory
#   mode          optional: dev-full, closed-stdout or closed-stdin
#   stdout        the exact output expected (absent with dev-full)
#   stderr        the exact fault report expected, with its address written
#                 as ADDRESS (absent: nothing on standard error); a
#                 stderr.windows beside it holds what Windows reports instead
#   status        the exit code expected (absent: 0)
#
# TRANSIT_RUNNER runs the program through another command (wine for the
# Windows build), and TRANSIT_PLATFORM=windows picks the Windows reports.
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

arguments=()
[ -f "$case_dir/args" ] && mapfile -t arguments <"$case_dir/args"

cd "$work" || exit 2
: >out
run=(timeout 60 ${TRANSIT_RUNNER:-} "$program" "${arguments[@]}")
case "$mode" in
  normal) "${run[@]}" <"$input" >out 2>err ;;
  dev-full) "${run[@]}" <"$input" >/dev/full 2>err ;;
  closed-stdout) "${run[@]}" <"$input" >&- 2>err ;;
  closed-stdin) "${run[@]}" <&- >out 2>err ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
status=$?
# The report names the program's file (transit, or transit.exe on Windows).
name=$(basename "$program" | sed 's/[.]/[.]/g')
LC_ALL=C sed -E "s/ in Modul $name bei [0-9A-F]{8}\\./ in Modul transit bei ADDRESS./" err >err.masked
expected_stderr="$case_dir/stderr"
if [ "${TRANSIT_PLATFORM:-}" = windows ] && [ -f "$case_dir/stderr.windows" ]; then
  expected_stderr="$case_dir/stderr.windows"
fi

failed=0
expected_status=0
[ -f "$case_dir/status" ] && expected_status=$(cat "$case_dir/status")
if [ "$status" != "$expected_status" ]; then
  echo "exit code $status, expected $expected_status"
  [ "$status" = 124 ] && echo "(the run was stopped after 60 s)"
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
compare err.masked "$expected_stderr" stderr
exit $failed
