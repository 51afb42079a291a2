add_dependencies(${BENCH_TARGET} calvexnam)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(${BENCH_TARGET} PRIVATE ${CMAKE_DL_LIBS})
# The writer classes themselves, built in, so that one run compares encoder settings the
# library's C interface does not take.
target_link_libraries(${BENCH_TARGET} PRIVATE calvexnam_writers)
