# What both widths' toolchain files share: Debian's MinGW-w64 cross compilers
# of the posix thread model (GoogleTest needs std::mutex) for the processor
# the including file names, and its sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(KEYBAR_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${KEYBAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEYBAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KEYBAR_MINGW_TRIPLE}-windres)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-find.cmake)
