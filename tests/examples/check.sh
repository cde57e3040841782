#!/usr/bin/env bash
# Runs one answer file of examples/ and compares the printed solar parallax
# and astronomical unit of every measurement with the example's .expected.
#
#   check.sh PROGRAM EXAMPLE.txt
set -u
program=$(realpath "$1")
example=$(realpath "$2")
expected="${example%.txt}.expected"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
timeout 60 ${TRANSIT_RUNNER:-} "$program" <"$example" >out 2>err
status=$?
if [ "$status" != 0 ] || [ -s err ]; then
  echo "exit code $status"; cat err; exit 1
fi
LC_ALL=C awk -F': *' '
  /Parallax of the Sun piS :/ { sub(/"\r$/, "", $2); parallax = $2 }
  /1 Astronomical Unit \(AU\) :/ { sub(/ RE\r$/, "", $2); print parallax, $2 }' out >printed
if ! cmp -s printed "$expected"; then
  echo "printed (parallax, AU):"; cat printed
  echo "expected:"; cat "$expected"
  exit 1
fi
echo "$(basename "$example"): $(tr '\n' ';' <printed)"
