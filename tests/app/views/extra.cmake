# Application tests: the same set-up as tests/app (Qt test entry, message-box script, resources).
include(${CMAKE_CURRENT_SOURCE_DIR}/app/extra.cmake)
# Files the views write are read back with cfitsio itself.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::CFITSIO)
# The stitching view reads the panorama of a real (idle) stitching engine.
target_link_libraries(${TEST_TARGET} PRIVATE imagepro_livestitch)
