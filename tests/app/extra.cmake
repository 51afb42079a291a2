# Application shell tests: Qt widgets headless, the start-up subprocess tests and the helpers.
include(${CMAKE_CURRENT_SOURCE_DIR}/app/fake_libs.cmake)
target_sources(${TEST_TARGET} PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/app/support/qt_test_main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/app/support/message_box_script.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE vortelis_app Qt5::Test GTest::gtest)
target_compile_definitions(${TEST_TARGET} PRIVATE CALVEX_FAKE_LIB_DIR="${CALVEX_FAKE_LIB_DIR}")
add_dependencies(${TEST_TARGET} vortelis calvexcam calvexnam calvex_fake_libs)
# The resource bundle, so the windows under test find their images as the program does.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/app/resources.qrc)
set_target_properties(${TEST_TARGET} PROPERTIES AUTORCC ON)
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::LIBTIFF)
