# The shipped string tables, checked through the application's own loader.
target_link_libraries(${TEST_TARGET} PRIVATE vortelis_app Qt5::Xml GTest::gtest)
add_dependencies(${TEST_TARGET} vortelis_data)
