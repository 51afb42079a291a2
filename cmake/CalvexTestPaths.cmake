# The build's and the source tree's directories, for the tests and benchmarks that load what
# the build made: one generated object instead of a definition on every compile line. Both
# the tests and the benchmarks link it, and either may be built without the other, so it is
# defined here, before both directories.
configure_file(${PROJECT_SOURCE_DIR}/tests/support/paths/test_paths.cpp.in
               ${CMAKE_BINARY_DIR}/calvex_test_paths.cpp @ONLY)
add_library(calvex_test_paths STATIC ${CMAKE_BINARY_DIR}/calvex_test_paths.cpp)
target_include_directories(calvex_test_paths PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(calvex_test_paths PROPERTIES POSITION_INDEPENDENT_CODE ON)
