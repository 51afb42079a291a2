# The USB tests link the test-support library like every other test directory.
target_link_libraries(${TEST_TARGET} PRIVATE calvex_test_support ${CMAKE_DL_LIBS})

# The library utilities alone as a loadable module in a directory of its own: the test loads
# it at run time to check that GetLibraryDir names the directory of the shared object that
# holds it, not that of the program.
add_library(calvex_lib_util_probe MODULE ${PROJECT_SOURCE_DIR}/camlib/usb/lib_util.cpp)
target_include_directories(calvex_lib_util_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(calvex_lib_util_probe PRIVATE calvex_warnings ${CMAKE_DL_LIBS})
set_target_properties(calvex_lib_util_probe PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lib_util_probe
    CXX_VISIBILITY_PRESET default)
add_dependencies(${TEST_TARGET} calvex_lib_util_probe)
