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
# Every module of the package, those in its folders too.
source=$(cd "$(dirname "$0")/../../kit/transit_kit" && find . -name '*.py' | sort)
installed=$(cd "$prefix/share/transit-kit/transit_kit" && find . -name '*.py' | sort)
[ "$source" = "$installed" ] || { echo "installed modules differ from the sources:"; diff <(echo "$source") <(echo "$installed"); exit 1; }
[ -f "$prefix/share/man/man1/transit-kit.1.gz" ] || { echo "no manual page transit-kit(1)"; exit 1; }
version=$(cd / && PYTHONDONTWRITEBYTECODE=1 "$prefix/bin/transit-kit" --version)
[ "$version" = "transit-kit $2" ] || { echo "installed transit-kit says: $version"; exit 1; }
# A command whose modules live in a folder starts from the install.
PYTHONDONTWRITEBYTECODE=1 "$prefix/bin/transit-kit" measure --help >/dev/null || { echo "installed measure fails"; exit 1; }
echo "installed: $version"
