# clang32.cmake with the undefined-behaviour sanitizer in trap mode.
set(KEYBAR_CLANG_UBSAN ON)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw-common.cmake)
