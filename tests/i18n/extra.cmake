# The shipped string tables, checked through the application's own loader and in the main
# window. The binary runs from a folder of its own whose "i18n" is the output directory's, so
# the window finds the tables beside the executable as the program does (the application
# tests beside test_app rely on finding none).
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/app/support/qt_test_main.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE vortelis_app Qt5::Xml GTest::gtest)
add_dependencies(${TEST_TARGET} vortelis_data calvexcam calvexnam)
set(i18n_run_dir ${CMAKE_CURRENT_BINARY_DIR}/i18n_run)
file(MAKE_DIRECTORY ${i18n_run_dir})
file(CREATE_LINK ${CALVEX_OUT_DIR}/i18n ${i18n_run_dir}/i18n SYMBOLIC)
set_target_properties(${TEST_TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${i18n_run_dir})
