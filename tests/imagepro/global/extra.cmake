target_link_libraries(${TEST_TARGET} PRIVATE imagepro_global GTest::gtest calvex_task_limit)
