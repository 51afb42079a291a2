# The model-table tests link the camera library alone; the camera-object tests of the USB
# models run over the simulated USB devices of the test-support library.
target_link_libraries(${TEST_TARGET} PRIVATE calvex_test_support)
