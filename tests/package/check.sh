#!/usr/bin/env bash
# Builds the Debian packages from a configured and built tree, checks that
# they hold the program, its manual page, its documentation and its debug
# information, that lintian finds no error and no warning (when lintian is
# installed), runs a session with the program taken from the package, and
# looks up the address of a fault report in the packaged debug information.
#
#   check.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
package=$(ls "$work"/out/transit_*.deb)
debug_package=$(ls "$work"/out/transit-dbg_*.deb)
contents=$(dpkg-deb -c "$package")
for path in ./usr/bin/transit ./usr/share/man/man1/transit.1.gz ./usr/share/doc/transit/README.md \
            ./usr/share/doc/transit/copyright ./usr/share/doc/transit/changelog.gz \
            ./usr/share/doc/transit/examples/venus-2004.txt \
            ./usr/bin/transit-kit ./usr/share/man/man1/transit-kit.1.gz ./usr/share/transit-kit/transit_kit/cli.py; do
  grep -q " $path\$" <<<"$contents" || { echo "the package lacks $path"; echo "$contents"; exit 1; }
done
if grep -q ' ./usr/lib/debug' <<<"$contents"; then echo "debug information in the program's package"; exit 1; fi

if command -v lintian >/dev/null; then
  # Information tags pass; errors and warnings do not.
  lintian --fail-on error,warning "$package" "$debug_package" >"$work/lintian.log" 2>&1 \
    || { echo "lintian:"; cat "$work/lintian.log"; exit 1; }
else
  echo "lintian not installed: the packages were not linted"
fi

dpkg-deb -x "$package" "$work/root"
dpkg-deb -x "$debug_package" "$work/root"
program="$work/root/usr/bin/transit"
# The manual page must be readable as it was packed, the README speak of the
# installed program.
gzip -dc "$work/root/usr/share/man/man1/transit.1.gz" | grep -q '^\.SH END OF INPUT' || { echo "manual page broken"; exit 1; }
if grep -n 'build/default/transit\b' "$work/root/usr/share/doc/transit/README.md" | grep -v addr2line; then
  echo "the installed README names the build tree's program"; exit 1
fi
file "$program" | grep -q ', stripped' || { echo "the packaged program is not stripped"; exit 1; }

mkdir "$work/run"
cd "$work/run"
"$program" </dev/null >out 2>err || { echo "the packaged program failed"; cat err; exit 1; }
grep -q '1 Astronomical Unit (AU) : 23071 RE' out || { echo "unexpected output:"; cat out; exit 1; }
[ ! -s err ] || { echo "unexpected report:"; cat err; exit 1; }
PYTHONDONTWRITEBYTECODE=1 "$work/root/usr/bin/transit-kit" --version >kit 2>&1 || { echo "the packaged transit-kit failed"; cat kit; exit 1; }

# A fault's address, looked up in the debug information, names the place in
# the computation.
status=0
"$program" <"$source/tests/transcripts/fault-ratio-zero/input" >out 2>err || status=$?
[ "$status" = 1 ] || { echo "the fault ended with $status"; exit 1; }
address=$(LC_ALL=C sed -n 's/^Exception .* bei \([0-9A-F]\{8\}\)\.$/\1/p' err)
[ -n "$address" ] || { echo "no address in the report:"; cat err; exit 1; }
debug_file=$(ls "$work"/root/usr/lib/debug/.build-id/*/*.debug)
build_id=$(readelf -n "$program" | sed -n 's/.*Build ID: \(..\)\(.*\)/\1\/\2/p')
[ "$debug_file" = "$work/root/usr/lib/debug/.build-id/$build_id.debug" ] || { echo "debug file $debug_file is not named by the build id $build_id"; exit 1; }
place=$(addr2line -f -C -e "$debug_file" "0x$address")
grep -q '^ComputeParallax()$' <<<"$place" && grep -q '/src/transit/parallax\.cpp:[0-9]' <<<"$place" \
  || { echo "address $address looked up as:"; echo "$place"; exit 1; }
echo "packages $(basename "$package") and $(basename "$debug_package") pass; fault at $address is $(tr '\n' ' ' <<<"$place")"
