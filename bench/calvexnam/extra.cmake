add_dependencies(${BENCH_TARGET} calvexnam)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(${BENCH_TARGET} PRIVATE ${CMAKE_DL_LIBS})
# The writer classes themselves, built in, so that one run compares encoder settings the
# library's C interface does not take.
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/calvexnam/video_writer.cpp
               ${PROJECT_SOURCE_DIR}/calvexnam/mp4_writer.cpp
               ${PROJECT_SOURCE_DIR}/calvexnam/ser_writer.cpp)
target_link_libraries(${BENCH_TARGET} PRIVATE PkgConfig::AVFORMAT PkgConfig::AVCODEC
                      PkgConfig::SWSCALE PkgConfig::AVUTIL)
