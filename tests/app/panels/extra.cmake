# Application tests: the same set-up as tests/app (Qt test entry, message-box script, resources),
# the simulated camera library for the control container and the spy camera.
include(${CMAKE_CURRENT_SOURCE_DIR}/app/extra.cmake)
target_sources(${TEST_TARGET} PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/support/app/fakecamlib/fake_cam_lib.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/app/spy_camera.h)
set_target_properties(${TEST_TARGET} PROPERTIES AUTOMOC ON)
# Time-lapse FITS stills are read back with cfitsio itself.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::CFITSIO)
