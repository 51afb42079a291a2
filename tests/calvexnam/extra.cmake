# The stand-in network library is tested the way the application uses it: dlopen from the
# output directory and lookup by name. FFmpeg is linked only to probe written MP4 files.
add_dependencies(${TEST_TARGET} calvexnam)
target_include_directories(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(${TEST_TARGET} PRIVATE GTest::gtest PkgConfig::AVFORMAT PkgConfig::AVCODEC
                      PkgConfig::AVUTIL PkgConfig::SWSCALE Threads::Threads ${CMAKE_DL_LIBS})
# The failing disks the recordings are made on.
target_link_libraries(${TEST_TARGET} PRIVATE calvex_failing_disk)
