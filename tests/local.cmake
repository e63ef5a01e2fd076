# Test programs that need other options than the default (linked to the DLL).
# Loads and unloads the DLL itself, so it must not be bound to it at start.
list(APPEND KEYBAR_SPECIAL_TESTS test_module)
keybar_test(test_module NODLL SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_module.cpp)
target_link_libraries(test_module PRIVATE version)

# Reliability tests run with Wine's heap checking (block tails and freed
# blocks are checked whenever the heap is validated) and fail on its reports.
foreach(name test_random test_soak test_faults test_reentrant test_several)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    list(APPEND KEYBAR_SPECIAL_TESTS ${name})
    keybar_test(${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp TIMEOUT 600)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "WINEDEBUG=warn+heap"
      FAIL_REGULAR_EXPRESSION "err:heap;warn:heap")
  endif()
endforeach()
