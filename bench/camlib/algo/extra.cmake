# The demosaic benchmark pairs the project's kernels with OpenCV's on the same frames; only
# benchmarks link OpenCV, never the library.
target_link_libraries(${BENCH_TARGET} PRIVATE calvex_test_support calvex_opencv)
