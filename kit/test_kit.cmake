# cmake -DBUILD=<build> -DCONFIG=<configuration> -DSOURCE=<kit/host> -DWORK=<scratch> -DTOOLCHAIN=<file> -DOTHER_TOOLCHAIN=<file>
#       -DARCH=<x86|x64> -DWIDTH=<32|64> -DRUN=<emulator> -DIMPLIBS=<a,b> -DGENERATOR=<gen>
#       -DPLATFORM=<generator platform> -DMAKE_PROGRAM=<tool>
#       [-DCLANG=<clang> -DLLD_LINK=<lld-link> -DLIBGCC=<libgcc.a> -DMINGW_LIB=<dir>] -P test_kit.cmake
# What a host developer does with the kit: install, find_package, build, run;
# and, with lld-link, what one does whose linker is Microsoft's.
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

# A cross toolchain roots package searches in its sysroot; the kit's prefix
# joins the roots, as a host developer adds it.
set(find -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN)
  list(APPEND find -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_FIND_ROOT_PATH=${prefix})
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
foreach(exe kit_host_c kit_host_cpp kit_mapping kit_dialog kit_handover)
  built(program ${WORK}/host ${exe})
  expect_ok(${program})
endforeach()

# A host of the other width finds this kit and is told why it cannot have it.
if(OTHER_TOOLCHAIN)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/other ${generator}
                          -DCMAKE_TOOLCHAIN_FILE=${OTHER_TOOLCHAIN}
                          -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_ROOT_PATH=${prefix}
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
  run(${CLANG} --target=${triple} -std=c99 -Wall -Wextra -Werror -I${prefix}/include
      -c ${SOURCE}/host.c -o ${lld}/host.obj)
  get_filename_component(gcc_lib ${LIBGCC} DIRECTORY)
  run(${LLD_LINK} /nologo /out:${lld}/kit_host_lld.exe ${machine} /subsystem:console /entry:mainCRTStartup
      ${MINGW_LIB}/crt2.o ${gcc_lib}/crtbegin.o ${lld}/host.obj ${prefix}/lib/${ARCH}/tovexgx.lib
      ${MINGW_LIB}/libmingw32.a ${LIBGCC} ${MINGW_LIB}/libmingwex.a ${MINGW_LIB}/libmsvcrt.a
      ${MINGW_LIB}/libkernel32.a ${MINGW_LIB}/libuser32.a ${MINGW_LIB}/libgdi32.a ${gcc_lib}/crtend.o)
  file(COPY ${prefix}/bin/${ARCH}/tovexgx.dll DESTINATION ${lld})
  expect_ok(${lld}/kit_host_lld.exe)
endif()
