# clang64.cmake with the undefined-behaviour sanitizer in trap mode.
set(KEYBAR_CLANG_UBSAN ON)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw-common.cmake)
