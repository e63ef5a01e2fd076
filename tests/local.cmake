# Test programs that need other options than the default (linked to the DLL).
# Loads and unloads the DLL itself, so it must not be bound to it at start.
list(APPEND KEYBAR_SPECIAL_TESTS test_module)
keybar_test(test_module NODLL SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_module.cpp)
target_link_libraries(test_module PRIVATE version)
