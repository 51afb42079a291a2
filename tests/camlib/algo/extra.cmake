# The palette tests compare the pseudo-colour tables with OpenCV's colormaps; only tests and
# benchmarks link OpenCV, never the library.
target_link_libraries(${TEST_TARGET} PRIVATE calvex_test_support calvex_opencv)
