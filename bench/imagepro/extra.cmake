target_link_libraries(${BENCH_TARGET} PRIVATE imagepro_global)
