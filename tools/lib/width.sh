# Sourced by the tools that build one width of the tree (run from the top of it).
# The 32-bit tree is the named folder, the 64-bit one the same name with 64.

# width_check TOOL WIDTH: only the widths there is a MinGW toolchain for.
width_check() {
  case $2 in 32|64) ;; *) echo "$1: no width $2 (32 or 64)" >&2; exit 2 ;; esac
}

# width_tree WIDTH BASE: the build folder of that width.
width_tree() { if [ "$1" = 64 ]; then echo "${2}64"; else echo "$2"; fi; }

# width_build TREE WIDTH [TARGET...]: configures TREE with that width's
# toolchain and builds the targets (all without any).
width_build() {
  local tree=$1 w=$2 targets=()
  shift 2
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake -S . -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/mingw$w.cmake" >/dev/null
  cmake --build "$tree" -j 8 "${targets[@]}"
}
