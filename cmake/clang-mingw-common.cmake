# What both widths' clang toolchain files share: clang for the MinGW-w64
# target the including file names, against Debian's MinGW headers and
# libraries (the sysroot, and GCC's posix-thread C++ library), linked by
# MinGW's GNU ld. The resource compiler stays MinGW's windres.
# KEYBAR_CLANG_UBSAN (set by the *-ubsan files): the undefined-behaviour
# sanitizer in trap mode, which needs no run-time library; a trap is an
# illegal instruction, and -g lets addr2line name its line.
set(CMAKE_SYSTEM_NAME Windows)
set(KEYBAR_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
find_program(KEYBAR_CLANG NAMES clang clang-14 clang-15 REQUIRED)
find_program(KEYBAR_CLANGXX NAMES clang++ clang++-14 clang++-15 REQUIRED)
set(CMAKE_C_COMPILER ${KEYBAR_CLANG})
set(CMAKE_CXX_COMPILER ${KEYBAR_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${KEYBAR_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${KEYBAR_MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${KEYBAR_MINGW_TRIPLE}-windres)
set(CMAKE_SYSROOT /usr/${KEYBAR_MINGW_TRIPLE})

# GCC's MinGW folder of the posix thread model: its C++ headers and its libraries.
file(GLOB KEYBAR_GCC_DIRS LIST_DIRECTORIES true /usr/lib/gcc/${KEYBAR_MINGW_TRIPLE}/*-posix)
list(SORT KEYBAR_GCC_DIRS)
list(GET KEYBAR_GCC_DIRS -1 KEYBAR_GCC_DIR)
set(KEYBAR_CXX_HEADERS
    "-isystem ${KEYBAR_GCC_DIR}/include/c++ -isystem ${KEYBAR_GCC_DIR}/include/c++/${KEYBAR_MINGW_TRIPLE} -isystem ${KEYBAR_GCC_DIR}/include/c++/backward")
set(KEYBAR_CLANG_FLAGS "")
if(KEYBAR_CLANG_UBSAN)
  set(KEYBAR_CLANG_FLAGS
      "-g -fsanitize=undefined,local-bounds,float-divide-by-zero -fsanitize-trap=all -fno-sanitize-recover=all")
endif()
set(CMAKE_C_FLAGS_INIT "${KEYBAR_CLANG_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KEYBAR_CXX_HEADERS} ${KEYBAR_CLANG_FLAGS}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-L${KEYBAR_GCC_DIR}")
endforeach()
# GCC's posix driver links winpthread inside its library group; clang's does
# not, so the libraries that need it are named first, followed by it.
set(KEYBAR_WIN32_LIBS "-lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32")
set(CMAKE_C_STANDARD_LIBRARIES "-lgcc_eh -lgcc -lpthread ${KEYBAR_WIN32_LIBS}" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "-lstdc++ -lgcc_eh -lgcc -lpthread ${KEYBAR_WIN32_LIBS}" CACHE STRING "" FORCE)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-find.cmake)
