# The export, linkage and load tests inspect and load the built libcalvexcam.so.
target_link_libraries(${TEST_TARGET} PRIVATE calvex_test_support ${CMAKE_DL_LIBS})
add_dependencies(${TEST_TARGET} calvexcam)
if(CALVEX_SANITIZE)
    # Local sanitizer builds link the sanitizer runtimes into the library too.
    target_compile_definitions(${TEST_TARGET} PRIVATE CALVEX_SANITIZED=1)
endif()
# The unload-cycle test starts the GenTL transport on the test producer, which the GenTL
# tests' directory builds into tests/gentl.
add_dependencies(${TEST_TARGET} tlsim)
