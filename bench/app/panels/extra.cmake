target_link_libraries(${BENCH_TARGET} PRIVATE vortelis_app Qt5::Gui)
