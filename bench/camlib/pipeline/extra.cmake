# The colour-stage benchmarks compare against OpenCV; only this binary links it.
target_link_libraries(${BENCH_TARGET} PRIVATE calvex_test_support ${OPENCV_core_LIB}
                      ${OPENCV_imgproc_LIB})
target_include_directories(${BENCH_TARGET} SYSTEM PRIVATE ${OPENCV_INCLUDE_DIR})
