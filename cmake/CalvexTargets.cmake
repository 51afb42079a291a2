# Shared compile settings and helpers for the targets of the suite.

add_library(calvex_warnings INTERFACE)
target_compile_options(calvex_warnings INTERFACE -Wall -Wextra)
if(CALVEX_WERROR)
    target_compile_options(calvex_warnings INTERFACE -Werror)
endif()
if(CALVEX_SANITIZE)
    add_compile_options(-fsanitize=${CALVEX_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${CALVEX_SANITIZE})
endif()

# The test launcher of a sanitizer build. Every test, and GoogleTest's listing of the tests
# at ctest time, runs through it: any report fails its test (UndefinedBehaviorSanitizer
# would only print and go on), and the suppression files of tests/sanitizers apply. Empty
# in a plain build. Allocation stacks are taken with the fast unwinder: they end at the
# first frame of a library built without frame pointers (Qt), which is enough for the leak
# suppressions, and whole stacks made every Qt test five times slower.
#   calvex_sanitizer_launcher(<out var>)   the command prefix, for add_test commands
#   calvex_sanitized_test(<target>)        the same in front of a test executable
function(calvex_sanitizer_launcher out)
    set(launcher "")
    if(CALVEX_SANITIZE)
        set(supp ${PROJECT_SOURCE_DIR}/tests/sanitizers)
        set(launcher ${CMAKE_COMMAND} -E env
            "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1"
            "LSAN_OPTIONS=suppressions=${supp}/lsan.supp"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            "TSAN_OPTIONS=suppressions=${supp}/tsan.supp:halt_on_error=1:second_deadlock_stack=1")
    endif()
    set(${out} "${launcher}" PARENT_SCOPE)
endfunction()
function(calvex_sanitized_test target)
    calvex_sanitizer_launcher(launcher)
    if(launcher)
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
    endif()
endfunction()

# One static library per camera-library subsystem, built from every source in its
# directories, position independent, with hidden visibility: only the export list
# reaches the outside of libcalvexcam.so.
function(calvex_camlib_subsystem target)
    set(srcs)
    foreach(dir ${ARGN})
        file(GLOB dir_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp
             ${PROJECT_SOURCE_DIR}/${dir}/*.c)
        list(APPEND srcs ${dir_srcs})
    endforeach()
    list(FILTER srcs EXCLUDE REGEX "/camlib/api/so_entry\\.cpp$")
    if(NOT srcs)
        set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(${target} STATIC ${srcs})
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE calvex_warnings)
endfunction()
