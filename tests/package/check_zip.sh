#!/usr/bin/env bash
# Builds the Windows download from a configured and built Windows tree,
# unpacks it, checks its files, that its texts are the Windows ones and their
# line ends, runs an example from it (CR LF lines) under
# Wine with the bytes the transcript of that example holds (the same on
# Linux), and looks up the address of a fault report in the debug
# information beside transit.exe.
#
#   check_zip.sh BUILD_DIR SOURCE_DIR ADDR2LINE OBJDUMP
# TRANSIT_RUNNER runs the program (wine).
set -eu
build=$(realpath "$1")
source=$(realpath "$2")
addr2line=$3
objdump=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
zip="$work/out/transit-1.0-win64.zip"
[ -f "$zip" ] || { echo "no transit-1.0-win64.zip:"; ls "$work/out"; exit 1; }
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
folder="$work/unpacked/transit-1.0-win64"
for file in transit.exe transit.debug transit.map README.txt transit.html LICENSE.txt examples/venus-2004.txt; do
  [ -f "$folder/$file" ] || { echo "the zip lacks $file"; (cd "$work/unpacked" && find . -type f); exit 1; }
done
for text in README.txt LICENSE.txt transit.html $(cd "$folder" && ls examples/*.txt); do
  if LC_ALL=C grep -q $'[^\r]$\|^$' "$folder/$text"; then echo "$text has lines without CR LF"; exit 1; fi
done
# The texts are those for Windows: how a session ends in a console window and
# how a fault's address is read there, and nothing that only Linux has.
for text in README.txt transit.html; do
  linux=$(grep -n -i -e 'Ctrl+D' -e '/usr/' -e '/dev/' -e 'transit-dbg' -e 'transit-kit(1)' -e 'build/default' \
               -e 'cmake' -e 'apt-get' -e 'benchmark' "$folder/$text") && { echo "$text speaks of Linux:"; echo "$linux"; exit 1; }
  grep -q 'Ctrl+C' "$folder/$text" && grep -q 'addr2line -f -C -e transit.exe 0x1400' "$folder/$text" \
    || { echo "$text does not say how a session ends or a fault is looked up on Windows"; exit 1; }
done

mkdir "$work/run"
cd "$work/run"
timeout 60 ${TRANSIT_RUNNER:-} "$folder/transit.exe" <"$folder/examples/venus-2004.txt" >out 2>err \
  || { echo "transit.exe from the zip failed"; cat err; exit 1; }
[ ! -s err ] || { echo "unexpected report:"; cat err; exit 1; }
cmp out "$source/tests/transcripts/example-venus-2004/stdout" || { echo "the example's output differs from Linux"; exit 1; }

# The report's address is an offset from the image's start; the lookup adds
# the image base.
status=0
timeout 60 ${TRANSIT_RUNNER:-} "$folder/transit.exe" <"$source/tests/transcripts/fault-ratio-zero/input" >out 2>err || status=$?
[ "$status" = 1 ] || { echo "the fault ended with $status"; cat err; exit 1; }
offset=$(LC_ALL=C sed -n 's/^Exception .* bei \([0-9A-F]\{8\}\)\.$/\1/p' err)
[ -n "$offset" ] || { echo "no address in the report:"; cat err; exit 1; }
base=$("$objdump" -p "$folder/transit.exe" | sed -n 's/^ImageBase[[:space:]]*//p')
address=$(printf '0x%x' $((0x$base + 0x$offset)))
place=$("$addr2line" -f -C -e "$folder/transit.exe" "$address")
grep -q '^ComputeParallax()$' <<<"$place" && grep -q '/src/transit/parallax\.cpp:[0-9]' <<<"$place" \
  || { echo "address $address looked up as:"; echo "$place"; exit 1; }
echo "$(basename "$zip") runs its example as on Linux; fault at $offset is $(tr '\n' ' ' <<<"$place")"
