if(NOT TARGET imagepro_focus_stack)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/imagepro
                     ${CMAKE_BINARY_DIR}/bench_support_imagepro)
endif()
target_link_libraries(${BENCH_TARGET} PRIVATE imagepro_liveedf imagepro_focus_stack)
