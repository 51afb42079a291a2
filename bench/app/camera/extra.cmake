# Camera objects over the simulated camera library.
target_link_libraries(${BENCH_TARGET} PRIVATE vortelis_app calvex_test_support imagepro_livestitch
                      imagepro_liveedf)
target_sources(${BENCH_TARGET} PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/support/app/fakecamlib/fake_cam_lib.cpp)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(${BENCH_TARGET} calvexcam calvexnam)
