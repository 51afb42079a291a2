target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/imagepro/synthetic_scene.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/imagepro/colour_bars.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE imagepro_livestitch GTest::gtest calvex_task_limit)
