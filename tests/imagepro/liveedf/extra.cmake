target_link_libraries(${TEST_TARGET} PRIVATE imagepro_liveedf imagepro_focus_stack GTest::gtest calvex_task_limit)
