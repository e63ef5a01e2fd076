# Test programs that need other options than the default (linked to the DLL).
# Loads and unloads the DLL itself, so it must not be bound to it at start.
list(APPEND KEYBAR_SPECIAL_TESTS test_module)
keybar_test(test_module NODLL SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_module.cpp)
target_link_libraries(test_module PRIVATE version)

# Reliability tests run with Wine's heap checking (block tails and freed
# blocks are checked whenever the heap is validated) and fail on its reports.
foreach(name test_random test_soak test_faults test_reentrant test_several test_hostile)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    list(APPEND KEYBAR_SPECIAL_TESTS ${name})
    keybar_test(${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp TIMEOUT 600)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "WINEDEBUG=warn+heap"
      FAIL_REGULAR_EXPRESSION "err:heap;warn:heap")
  endif()
endforeach()

# Pointers that only the heap can tell from a block (freed lists, lists on
# the stack) make Wine's heap checker report each question; those cases run
# apart, still under the checker, and fail on a heap that no longer
# validates (they check it after every case).
if(TEST test_hostile)
  set_tests_properties(test_hostile PROPERTIES ENVIRONMENT "WINEDEBUG=warn+heap;GTEST_FILTER=-HostileProbes.*")
  add_test(NAME test_hostile_probes COMMAND test_hostile)
  set_tests_properties(test_hostile_probes PROPERTIES RESOURCE_LOCK desktop TIMEOUT 300
    ENVIRONMENT "WINEDEBUG=warn+heap;GTEST_FILTER=HostileProbes.*")
endif()

# A seeded share of the long random run, so that a fault at scale shows in
# every run; the seeds are printed, and --seed=N --long replays one.
if(TEST test_random)
  add_test(NAME test_random_share COMMAND test_random --long --seeds=15-17)
  set_tests_properties(test_random_share PROPERTIES RESOURCE_LOCK desktop TIMEOUT 600
    ENVIRONMENT "WINEDEBUG=warn+heap" FAIL_REGULAR_EXPRESSION "err:heap;warn:heap")
endif()

# Accessibility clients: the tests are hosts, so they link oleacc themselves.
# access_client is the client in another process that test_access runs.
list(APPEND KEYBAR_SPECIAL_TESTS test_access)
keybar_test(test_access SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_access.cpp)
target_link_libraries(test_access PRIVATE oleacc oleaut32 ole32)
add_executable(access_client ${CMAKE_CURRENT_SOURCE_DIR}/access_client.cpp)
target_link_options(access_client PRIVATE ${KEYBAR_STATIC_EXE})
target_link_libraries(access_client PRIVATE oleacc oleaut32 ole32 user32)
add_dependencies(test_access access_client)
# Loads and frees the DLL itself, to see what keeps it while a client holds an object.
list(APPEND KEYBAR_SPECIAL_TESTS test_access_module)
keybar_test(test_access_module NODLL SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_access_module.cpp)
target_link_libraries(test_access_module PRIVATE oleacc oleaut32 ole32)

# The DPI tests read the accessible markers' places too.
list(APPEND KEYBAR_SPECIAL_TESTS test_dpi)
keybar_test(test_dpi SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_dpi.cpp)
target_link_libraries(test_dpi PRIVATE oleacc oleaut32 ole32)
