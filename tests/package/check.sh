#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree, checks that it
# holds the program and its manual page, and runs a session with the program
# taken from the package.
#
#   check.sh BUILD_DIR
set -eu
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
package=$(ls "$work"/out/transit_*.deb)
contents=$(dpkg-deb -c "$package")
for path in ./usr/bin/transit ./usr/share/man/man1/transit.1.gz ./usr/share/doc/transit/README.md; do
  grep -q " $path\$" <<<"$contents" || { echo "the package lacks $path"; echo "$contents"; exit 1; }
done

dpkg-deb -x "$package" "$work/root"
# The manual page must be readable as it was packed.
gzip -dc "$work/root/usr/share/man/man1/transit.1.gz" | grep -q '^\.SH END OF INPUT' || { echo "manual page broken"; exit 1; }

mkdir "$work/run"
cd "$work/run"
"$work/root/usr/bin/transit" </dev/null >out 2>err || { echo "the packaged program failed"; cat err; exit 1; }
grep -q '1 Astronomical Unit (AU) : 23071 RE' out || { echo "unexpected output:"; cat out; exit 1; }
[ ! -s err ] || { echo "unexpected report:"; cat err; exit 1; }
echo "package $(basename "$package") holds the program and its manual page, and runs"
