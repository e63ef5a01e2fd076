# cmake -DBUILD=<build> -DCONFIG=<configuration> -DSOURCE=<kit/host> -DWORK=<scratch> -DTOOLCHAIN=<file> -DOTHER_TOOLCHAIN=<file>
#       -DARCH=<x86|x64> -DWIDTH=<32|64> -DRUN=<emulator> -DIMPLIBS=<a,b> -DGENERATOR=<gen>
#       -DPLATFORM=<generator platform> -DMAKE_PROGRAM=<tool> -DCPACK=<cpack> -DVERSION=<tree's version>
#       -DTREE=<source tree> [-DCC=<GNU-style C compiler>]
#       [-DCLANG=<clang> -DLLD_LINK=<lld-link> -DLIBGCC=<libgcc.a> -DMINGW_LIB=<dir>] -P test_kit.cmake
# What a host developer does with the kit: install it, or unpack the release
# archive, which must hold the same; find_package, build, run; build by hand;
# and, with lld-link, what one does whose linker is Microsoft's. Every host
# is built from the unpacked archive alone, its sources copied out of the tree.
function(run)
  # Bounded, so that a hang names its step.
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# A program of a host build, wherever its generator put it (multi-config
# generators add a folder per configuration).
function(built out dir name)
  file(GLOB_RECURSE found ${dir}/${name}.exe)
  if(NOT found)
    message(FATAL_ERROR "${name}.exe was not built in ${dir}")
  endif()
  list(GET found 0 first)
  set(${out} ${first} PARENT_SCOPE)
endfunction()

function(expect_ok exe)
  run(${RUN} ${exe})
  get_filename_component(name ${exe} NAME_WE)
  message(STATUS "${name} (${WIDTH}-bit): ${last_output}")
  if(NOT last_output MATCHES "ok")
    message(FATAL_ERROR "${name} did not report ok")
  endif()
  set(last_output "${last_output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
# The configuration that was built and tested (multi-config generators hold several).
run(${CMAKE_COMMAND} --install ${BUILD} --config ${CONFIG} --prefix ${prefix})

set(kit bin/${ARCH}/tovexgx.dll lib/${ARCH}/tovexgx.def include/keybar.h include/keybar.hpp
        lib/cmake/keybar-${ARCH}/keybarConfig.cmake lib/cmake/keybar-${ARCH}/keybarConfigVersion.cmake)
string(REPLACE "," ";" implibs "${IMPLIBS}")
foreach(f ${implibs})
  list(APPEND kit lib/${ARCH}/${f})
endforeach()
foreach(f ${kit})
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "the kit lacks ${f}")
  endif()
endforeach()

# The release archive of this width: the install tree, file for file, and
# nothing in it that names the tree or the build.
set(zip ${WORK}/dist/keybar-${VERSION}-${ARCH}.zip)
run(${CPACK} --config ${BUILD}/CPackConfig.cmake -C ${CONFIG} -B ${WORK}/dist)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack wrote no ${zip}")
endif()
set(kitdir ${WORK}/unpacked)
file(MAKE_DIRECTORY ${kitdir})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${kitdir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not unpack ${zip}")
endif()
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
file(GLOB_RECURSE unpacked RELATIVE ${kitdir} ${kitdir}/*)
list(SORT installed)
list(SORT unpacked)
if(NOT installed STREQUAL unpacked)
  message(FATAL_ERROR "the archive is not the install tree:\ninstalled: ${installed}\narchive: ${unpacked}")
endif()
foreach(f ${unpacked})
  if(f MATCHES "\\.(cmake|h|hpp|def|md)$")
    file(READ ${kitdir}/${f} text)
    foreach(place ${TREE} ${BUILD})
      string(FIND "${text}" "${place}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "the archive's ${f} names ${place}")
      endif()
    endforeach()
  endif()
endforeach()
file(STRINGS ${kitdir}/CHANGELOG.md heading REGEX "^## ${VERSION}( |$)")
if(NOT heading)
  message(FATAL_ERROR "CHANGELOG.md has no heading for version ${VERSION}")
endif()
message(STATUS "keybar-${VERSION}-${ARCH}.zip holds the install tree (${WIDTH}-bit)")
# The hosts' sources as a host developer has them, away from the tree.
file(COPY ${SOURCE}/ DESTINATION ${WORK}/src)
set(SOURCE ${WORK}/src)

# A cross toolchain roots package searches in its sysroot; the kit's folder
# joins the roots, as a host developer adds it.
set(find -DCMAKE_PREFIX_PATH=${kitdir})
if(TOOLCHAIN)
  list(APPEND find -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_FIND_ROOT_PATH=${kitdir})
endif()
set(generator -G ${GENERATOR})
if(PLATFORM)
  list(APPEND generator -A ${PLATFORM})
endif()
if(MAKE_PROGRAM)
  list(APPEND generator -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/host ${generator} -DCMAKE_BUILD_TYPE=Release ${find})
run(${CMAKE_COMMAND} --build ${WORK}/host --config Release)
foreach(exe kit_host_c kit_host_cpp kit_mapping kit_dialog kit_handover kit_version)
  built(program ${WORK}/host ${exe})
  expect_ok(${program})
endforeach()
if(NOT last_output MATCHES "version ${VERSION}\\.0, product ${VERSION}\\.0")
  message(FATAL_ERROR "the archive's DLL is not version ${VERSION}.0, the tree's")
endif()

# By hand: the C host compiled and linked with the import library, the DLL
# copied beside it.
if(CC)
  set(hand ${WORK}/hand)
  file(MAKE_DIRECTORY ${hand})
  run(${CC} -std=c99 -Wall -Wextra -Werror -I${kitdir}/include ${SOURCE}/host.c -o ${hand}/kit_host_hand.exe
      -L${kitdir}/lib/${ARCH} -ltovexgx -luser32 -lgdi32 -static)
  file(COPY ${kitdir}/bin/${ARCH}/tovexgx.dll DESTINATION ${hand})
  expect_ok(${hand}/kit_host_hand.exe)
endif()

# A host of the other width finds this kit and is told why it cannot have it.
if(OTHER_TOOLCHAIN)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/other ${generator}
                          -DCMAKE_TOOLCHAIN_FILE=${OTHER_TOOLCHAIN}
                          -DCMAKE_PREFIX_PATH=${kitdir} -DCMAKE_FIND_ROOT_PATH=${kitdir}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(rc EQUAL 0)
    message(FATAL_ERROR "a host of the other width took the ${WIDTH}-bit kit")
  endif()
  if(NOT err MATCHES "the ${WIDTH}-bit kit \\(${ARCH}\\), unusable by this (32|64)-bit project")
    message(FATAL_ERROR "the refusal does not say why:\n${err}")
  endif()
  message(STATUS "a host of the other width is refused: the ${WIDTH}-bit kit, unusable by it")
endif()

# The C host compiled by clang against MinGW's headers and linked by lld-link
# in its Microsoft-style mode against tovexgx.lib. MinGW's start-up code names
# the image base as GNU ld does; the alias gives it the Microsoft linker's.
if(LLD_LINK)
  set(lld ${WORK}/lld)
  file(MAKE_DIRECTORY ${lld})
  if(ARCH STREQUAL x64)
    set(triple x86_64-w64-mingw32)
    set(machine /machine:x64 /alternatename:__image_base__=__ImageBase)
  else()
    set(triple i686-w64-mingw32)
    set(machine /machine:x86 /safeseh:no /alternatename:__image_base__=___ImageBase)
  endif()
  run(${CLANG} --target=${triple} -std=c99 -Wall -Wextra -Werror -I${kitdir}/include
      -c ${SOURCE}/host.c -o ${lld}/host.obj)
  get_filename_component(gcc_lib ${LIBGCC} DIRECTORY)
  run(${LLD_LINK} /nologo /out:${lld}/kit_host_lld.exe ${machine} /subsystem:console /entry:mainCRTStartup
      ${MINGW_LIB}/crt2.o ${gcc_lib}/crtbegin.o ${lld}/host.obj ${kitdir}/lib/${ARCH}/tovexgx.lib
      ${MINGW_LIB}/libmingw32.a ${LIBGCC} ${MINGW_LIB}/libmingwex.a ${MINGW_LIB}/libmsvcrt.a
      ${MINGW_LIB}/libkernel32.a ${MINGW_LIB}/libuser32.a ${MINGW_LIB}/libgdi32.a ${gcc_lib}/crtend.o)
  file(COPY ${kitdir}/bin/${ARCH}/tovexgx.dll DESTINATION ${lld})
  expect_ok(${lld}/kit_host_lld.exe)
endif()
