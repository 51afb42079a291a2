# The support library of the tests and the benchmarks (fake cameras, the GigE camera emulator,
# the seeded mutations, ...): included by tests/CMakeLists.txt, or by bench/CMakeLists.txt when
# the tests are not built. It links the test framework, which the benchmarks' fixtures use too.

# The failing disks (small tmpfs, file-size limit, forked child): a library of their own with
# no dependency but the C library, so that the stand-in library's and the application's tests
# link them without the camera library's support code.
add_library(calvex_failing_disk STATIC ${PROJECT_SOURCE_DIR}/tests/support/failing_disk.cpp)
target_include_directories(calvex_failing_disk PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(calvex_failing_disk PRIVATE calvex_warnings)
set_target_properties(calvex_failing_disk PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Tests of a refused thread: a real task limit in a child that runs one test alone. Its own
# library too, with only the test framework beside the C library, for the same reason.
add_library(calvex_task_limit STATIC ${PROJECT_SOURCE_DIR}/tests/support/task_limit.cpp)
target_include_directories(calvex_task_limit PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(calvex_task_limit PUBLIC GTest::gtest PRIVATE calvex_warnings)
set_target_properties(calvex_task_limit PROPERTIES POSITION_INDEPENDENT_CODE ON)

file(GLOB support_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
list(FILTER support_srcs EXCLUDE REGEX "/(failing_disk|task_limit)\\.cpp$")
if(NOT support_srcs)
    set(support_srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
endif()
add_library(calvex_test_support STATIC ${support_srcs})
target_include_directories(calvex_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(calvex_test_support PUBLIC camlib_static calvex_failing_disk calvex_task_limit GTest::gtest
                      GTest::gmock PRIVATE calvex_warnings)
set_target_properties(calvex_test_support PROPERTIES POSITION_INDEPENDENT_CODE ON)
include(${PROJECT_SOURCE_DIR}/tests/support/extra.cmake)
