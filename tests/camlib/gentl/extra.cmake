# The test GenTL producer in its variants: MODULE libraries with the suffix .cti in the test
# build tree, loaded by the manager under test.
set(CALVEX_TLSIM_DIR ${CMAKE_CURRENT_BINARY_DIR}/gentl)
foreach(variant tlsim tlsim_b tlsim_nourl tlsim_empty)
    if(NOT TARGET ${variant})
        add_library(${variant} MODULE ${PROJECT_SOURCE_DIR}/tests/support/gentl/producer/tlsim.cpp)
        set_target_properties(${variant} PROPERTIES PREFIX "" SUFFIX ".cti"
                              LIBRARY_OUTPUT_DIRECTORY ${CALVEX_TLSIM_DIR}
                              CXX_VISIBILITY_PRESET hidden)
        target_include_directories(${variant} PRIVATE ${PROJECT_SOURCE_DIR})
        # Unique symbols would pin the library: the tests check that a rejected producer is
        # unloaded.
        target_compile_options(${variant} PRIVATE -fno-gnu-unique)
        target_link_libraries(${variant} PRIVATE calvex_warnings PkgConfig::MINIZIP Threads::Threads)
    endif()
    add_dependencies(${TEST_TARGET} ${variant})
endforeach()
target_compile_definitions(tlsim_b PRIVATE TLSIM_B)
target_compile_definitions(tlsim_nourl PRIVATE TLSIM_NO_URLINFO)
target_compile_definitions(tlsim_empty PRIVATE TLSIM_EMPTY)
target_link_libraries(${TEST_TARGET} PRIVATE calvex_test_support PkgConfig::MINIZIP)
# The API tests load the built library.
target_link_libraries(${TEST_TARGET} PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${TEST_TARGET} calvexcam)
