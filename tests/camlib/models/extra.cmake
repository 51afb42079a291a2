# The model-table tests need no device, clock or system fakes: they link the camera library
# alone, so they do not wait on the test-support library.
target_link_libraries(${TEST_TARGET} PRIVATE camlib_static GTest::gtest)
