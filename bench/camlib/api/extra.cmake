# The stand-alone demosaic export is paired with OpenCV's Bayer conversion of the same mosaic;
# only benchmarks link OpenCV, never the library.
target_link_libraries(${BENCH_TARGET} PRIVATE calvex_test_support calvex_opencv)
