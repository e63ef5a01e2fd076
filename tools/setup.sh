#!/usr/bin/env bash
# Installs everything needed to build and test on Debian 12, as root.
# Does nothing when all of it is already there.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Both widths of the MinGW-w64 cross compilers and of Wine; clang, lld and llvm
# for the import library that Microsoft's linker reads and for the kit test that
# links a host with lld-link; clang-format for the format check.
for p in g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 googletest cmake ninja-build xvfb \
         clang lld llvm clang-format; do
  have_pkg "$p" || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "setup: missing packages: ${need[*]}; run this script as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null
