#!/usr/bin/env bash
# Installs the build into a fresh prefix and starts transit-kit from there:
# the launcher must find its package from its own place, and the install
# must hold the sources only (no byte code from the source tree).
#
#   installed.sh BUILD_DIR VERSION
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
if find "$prefix" -name __pycache__ | grep -q .; then
  echo "byte code installed:"; find "$prefix" -name __pycache__; exit 1
fi
[ -f "$prefix/share/man/man1/transit-kit.1.gz" ] || { echo "no manual page transit-kit(1)"; exit 1; }
version=$(cd / && PYTHONDONTWRITEBYTECODE=1 "$prefix/bin/transit-kit" --version)
[ "$version" = "transit-kit $2" ] || { echo "installed transit-kit says: $version"; exit 1; }
echo "installed: $version"
