#!/usr/bin/env bash
# Builds the benchmark with clang and its undefined-behaviour sanitizer in
# trap mode (no run-time library: a trap is an illegal instruction; -g lets
# addr2line name the line), linked against the tree's DLL. tools/bench.sh
# --ubsan calls it. Usage: tools/bench/ubsan.sh 32|64 build-dir output.exe
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 32|64 build-dir output.exe" >&2; exit 2; }
case $1 in 32) triple=i686-w64-mingw32 ;; 64) triple=x86_64-w64-mingw32 ;; *) exit 2 ;; esac
tree=$2 out=$3
# GCC's MinGW folder of the posix thread model: its C++ headers and libraries.
gcc_dir=$(ls -d /usr/lib/gcc/$triple/*-posix | sort -V | tail -n 1)
cmake --build "$tree" --target tovexgx >/dev/null
clang++ --target=$triple --sysroot=/usr/$triple -std=c++17 -O1 -g -Wall -Wextra \
  -fsanitize=undefined,local-bounds,float-divide-by-zero -fsanitize-trap=all -fno-sanitize-recover=all \
  -isystem "$gcc_dir/include/c++" -isystem "$gcc_dir/include/c++/$triple" -isystem "$gcc_dir/include/c++/backward" \
  -Iinclude -L"$gcc_dir" -static -o "$out" tools/bench/bench.cpp "$tree/lib/libtovexgx.dll.a" \
  -lcomctl32 -lstdc++ -lgcc_eh -lgcc -lpthread -luser32 -lgdi32 -lkernel32
echo "built $out with clang's undefined-behaviour sanitizer (trap mode)"
