# What both widths' toolchain files share: Debian's MinGW-w64 cross compilers
# of the posix thread model (GoogleTest needs std::mutex) for the processor
# the including file names, and its sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(KEYBAR_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${KEYBAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEYBAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KEYBAR_MINGW_TRIPLE}-windres)
# Kept: a root given on the command line (an installed kit, say) is searched too.
if(NOT "/usr/${KEYBAR_MINGW_TRIPLE}" IN_LIST CMAKE_FIND_ROOT_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KEYBAR_MINGW_TRIPLE})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
