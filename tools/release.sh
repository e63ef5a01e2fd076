#!/usr/bin/env bash
# Makes the release: both widths built in release mode in fresh build folders
# (build-release, build-release64), every test run on them (the test command),
# then one archive per width, the install tree zipped by CPack, and their sums:
#   dist/keybar-<version>-x86.zip  dist/keybar-<version>-x64.zip  dist/SHA256SUMS
# The version is project(VERSION) in CMakeLists.txt.
# Usage: tools/release.sh [--allow-dirty]   (by default a tree with uncommitted changes is refused)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/width.sh

if [ "${1:-}" != --allow-dirty ] && git rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
   [ -n "$(git status --porcelain)" ]; then
  echo "release: the tree has uncommitted changes; commit them, or pass --allow-dirty" >&2
  exit 1
fi

build=build-release
rm -rf "$build" "${build}64" dist
bash tools/setup.sh
for w in 32 64; do
  cmake -S . -B "$(width_tree $w $build)" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/mingw$w.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
done
bash tools/test.sh "$build"

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
mkdir -p dist/.cpack
for w in 32 64; do
  cpack --config "$(width_tree $w $build)/CPackConfig.cmake" -B dist/.cpack >/dev/null
done
mv dist/.cpack/keybar-"$version"-x86.zip dist/.cpack/keybar-"$version"-x64.zip dist/
rm -rf dist/.cpack
(cd dist && sha256sum keybar-"$version"-x86.zip keybar-"$version"-x64.zip >SHA256SUMS)
echo "release: keybar $version"
(cd dist && ls -l keybar-*.zip && cat SHA256SUMS)
