add_dependencies(${BENCH_TARGET} calvexnam)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(${BENCH_TARGET} PRIVATE ${CMAKE_DL_LIBS})
