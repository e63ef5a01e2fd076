# cmake -DBUILD=<build> -DSOURCE=<kit/host> -DWORK=<scratch> -DTOOLCHAIN=<file> -DGENERATOR=<gen>
#       -DMAKE_PROGRAM=<tool> -P test_kit.cmake
# What a host developer does with the kit: install, find_package, build, run.
function(run)
  # Bounded, so that a hang names its step.
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

foreach(f bin/tovexgx.dll lib/libtovexgx.dll.a lib/tovexgx.def include/keybar.h include/keybar.hpp
          lib/cmake/keybar/keybarConfig.cmake lib/cmake/keybar/keybarConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "the kit lacks ${f}")
  endif()
endforeach()

# The toolchain re-roots package searches into the MinGW sysroot, so the
# package is named by its folder.
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/host -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -Dkeybar_DIR=${prefix}/lib/cmake/keybar)
run(${CMAKE_COMMAND} --build ${WORK}/host)

foreach(exe kit_host_c kit_host_cpp kit_mapping kit_dialog kit_handover)
  run(${BUILD}/wine-run.sh ${WORK}/host/${exe}.exe)
  message(STATUS "${exe}: ${last_output}")
  if(NOT last_output MATCHES "ok")
    message(FATAL_ERROR "${exe} did not report ok")
  endif()
endforeach()
