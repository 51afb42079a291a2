target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/imagepro/synthetic_scene.cpp)
target_link_libraries(${BENCH_TARGET} PRIVATE imagepro_livestitch)
