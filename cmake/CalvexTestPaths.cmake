# The build's and the source tree's directories, for the tests and benchmarks that load what
# the build made: one generated object instead of a definition on every compile line. Both
# the tests and the benchmarks link it, and either may be built without the other, so it is
# defined here, before both directories.
#
# Only this object holds absolute paths: the test and benchmark objects, which the compiler
# cache shares between checkouts, read them from it at run time. Its text is written once
# every directory is read (calvex_write_test_paths() at the end of the top-level list), from
# the variables and targets that put the files there, so a folder moved in the build cannot
# leave the tests looking in the old one.
set(CALVEX_TEST_PATHS_SRC ${CMAKE_BINARY_DIR}/calvex_test_paths.cpp)
add_library(calvex_test_paths STATIC ${CALVEX_TEST_PATHS_SRC})
set_source_files_properties(${CALVEX_TEST_PATHS_SRC} PROPERTIES GENERATED ON)
target_include_directories(calvex_test_paths PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(calvex_test_paths PROPERTIES POSITION_INDEPENDENT_CODE ON)

# calvex_note_test_dirs(<var>...): keeps the folders the named variables of the calling scope
# hold (those set by a test directory's extra.cmake) for the generated object.
function(calvex_note_test_dirs)
    foreach(var ${ARGN})
        if(DEFINED ${var})
            set_property(GLOBAL PROPERTY calvex_test_dir_${var} "${${var}}")
        endif()
    endforeach()
endfunction()

# calvex_write_test_paths(): writes the object's source. What this build does not make (the
# tests' stand-ins in a build of the benchmarks alone) is left empty.
function(calvex_write_test_paths)
    foreach(var CALVEX_FAKE_LIB_DIR CALVEX_TLSIM_DIR)
        get_property(${var} GLOBAL PROPERTY calvex_test_dir_${var})
    endforeach()
    set(CALVEX_SIMCAM_DIR "")
    if(TARGET calvex_simcam)
        set(CALVEX_SIMCAM_DIR "$<TARGET_FILE_DIR:calvex_simcam>")
    endif()
    set(CALVEX_LIB_UTIL_PROBE "")
    if(TARGET calvex_lib_util_probe)
        set(CALVEX_LIB_UTIL_PROBE "$<TARGET_FILE:calvex_lib_util_probe>")
    endif()
    # Variables first, then the targets' files once the build is generated.
    set(stage ${CMAKE_BINARY_DIR}/CMakeFiles/calvex_test_paths.cpp.in)
    configure_file(${PROJECT_SOURCE_DIR}/tests/support/paths/test_paths.cpp.in ${stage} @ONLY)
    file(GENERATE OUTPUT ${CALVEX_TEST_PATHS_SRC} INPUT ${stage})
endfunction()
