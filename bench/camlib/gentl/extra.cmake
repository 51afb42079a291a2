# The engine benchmark runs over the test producer built with the GenTL tests.
target_link_libraries(${BENCH_TARGET} PRIVATE calvex_test_support)
if(TARGET tlsim)
    add_dependencies(${BENCH_TARGET} tlsim)
endif()
