# Application shell tests: Qt widgets headless, the start-up subprocess tests and the helpers.
include(${CMAKE_CURRENT_SOURCE_DIR}/app/fake_libs.cmake)
target_sources(${TEST_TARGET} PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/app/support/qt_test_main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/app/support/message_box_script.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/app/support/modal_script.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE vortelis_app Qt5::Test GTest::gtest)
add_dependencies(${TEST_TARGET} vortelis calvexcam calvexnam calvex_fake_libs)
# The resource bundle, so the windows under test find their images as the program does.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/app/resources.qrc)
set_target_properties(${TEST_TARGET} PROPERTIES AUTORCC ON)
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::LIBTIFF)
# The failing disks the writers are tested on.
target_link_libraries(${TEST_TARGET} PRIVATE calvex_failing_disk calvex_task_limit)

# The second TIFF reader once more, built with AddressSanitizer: a directory that lies about its
# strips must neither overrun a buffer nor allocate what the file cannot fill.
if(NOT TARGET test_app_tiff_asan)
    add_executable(test_app_tiff_asan ${CMAKE_CURRENT_SOURCE_DIR}/app/tiff_strip_reader_test.cpp
                   ${PROJECT_SOURCE_DIR}/app/tiff_strip_reader.cpp)
    target_include_directories(test_app_tiff_asan PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(test_app_tiff_asan PRIVATE -fsanitize=address -fno-omit-frame-pointer)
    target_link_options(test_app_tiff_asan PRIVATE -fsanitize=address)
    target_link_libraries(test_app_tiff_asan PRIVATE calvex_warnings Qt5::Gui PkgConfig::LIBTIFF
                          GTest::gtest_main)
    add_test(NAME app/TiffStripReaderAsan COMMAND test_app_tiff_asan)
    set_tests_properties(app/TiffStripReaderAsan PROPERTIES LABELS app
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=300")
endif()

# The program as the tests of its end start it: exe_main with its writes held and driven from
# inside (tests/app/support/ending_child.cpp). Beside the stand-in libraries, never shipped.
if(NOT TARGET vortelis_ending_child)
    add_executable(vortelis_ending_child ${CMAKE_CURRENT_SOURCE_DIR}/app/support/ending_child.cpp
                   ${PROJECT_SOURCE_DIR}/app/resources.qrc)
    set_target_properties(vortelis_ending_child PROPERTIES AUTORCC ON
                          RUNTIME_OUTPUT_DIRECTORY ${CALVEX_FAKE_LIB_DIR}/ending_child)
    target_link_libraries(vortelis_ending_child PRIVATE calvex_warnings vortelis_app)
endif()
add_dependencies(${TEST_TARGET} vortelis_ending_child calvex_simcam)
