# Binding tests: the real libraries from the output directory and the stand-in variants.
include(${CMAKE_CURRENT_SOURCE_DIR}/app/fake_libs.cmake)
target_link_libraries(${TEST_TARGET} PRIVATE vortelis_app GTest::gtest ${CMAKE_DL_LIBS})
target_compile_definitions(${TEST_TARGET} PRIVATE CALVEX_FAKE_LIB_DIR="${CALVEX_FAKE_LIB_DIR}")
add_dependencies(${TEST_TARGET} calvexcam calvexnam calvex_fake_libs)
