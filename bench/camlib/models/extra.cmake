# The model-table benchmark needs only the camera library.
target_link_libraries(${BENCH_TARGET} PRIVATE camlib_static)
