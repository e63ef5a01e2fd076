# Where both compilers' toolchain files look for MinGW-w64 libraries, headers
# and packages: the sysroot of KEYBAR_MINGW_TRIPLE; programs on the build machine.
# Kept: a root given on the command line (an installed kit, say) is searched too.
if(NOT "/usr/${KEYBAR_MINGW_TRIPLE}" IN_LIST CMAKE_FIND_ROOT_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KEYBAR_MINGW_TRIPLE})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
