# Camera-object tests: the binding tests over the real libraries and the stand-in variants, and
# the camera objects over the simulated camera library, with the application test set-up (Qt
# test entry, message-box script, resources).
include(${CMAKE_CURRENT_SOURCE_DIR}/app/extra.cmake)
target_link_libraries(${TEST_TARGET} PRIVATE ${CMAKE_DL_LIBS} imagepro_livestitch imagepro_liveedf)
target_sources(${TEST_TARGET} PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/support/app/fakecamlib/fake_cam_lib.cpp)
# FITS files the quick save writes are read back with cfitsio itself.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::CFITSIO)
# The real library objects over the simulated USB device, linked in for the integration test.
target_sources(${TEST_TARGET} PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/support/app/fakecamlib/real_cam_lib.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE calvex_test_support)
# The scene a simulated camera pans over for live stitching.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/imagepro/synthetic_scene.cpp)
# The simulated Video4Linux2 system under the Video4Linux2 camera kind.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/app/sim_v4l2.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/imagepro/colour_bars.cpp)
# Movies a recording leaves on a failing disk are read back with FFmpeg's own demuxer and
# decoder.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::AVFORMAT PkgConfig::AVCODEC PkgConfig::AVUTIL
                      PkgConfig::SWSCALE)
