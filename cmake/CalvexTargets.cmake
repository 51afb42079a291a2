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
# in a plain build. With QT it records whole allocation stacks (about twice as slow):
# Qt's libraries have no frame pointers, and a leak suppression must see the whole stack
# to tell Qt's own allocations from the project's.
#   calvex_sanitizer_launcher(<out var> [QT])   the command prefix, for add_test commands
#   calvex_sanitized_test(<target> [QT])        the same in front of a test executable
function(calvex_sanitizer_launcher out)
    set(launcher "")
    if(CALVEX_SANITIZE)
        set(supp ${PROJECT_SOURCE_DIR}/tests/sanitizers)
        set(asan "halt_on_error=1:detect_leaks=1")
        if("QT" IN_LIST ARGN)
            string(APPEND asan ":fast_unwind_on_malloc=0")
        endif()
        set(launcher ${CMAKE_COMMAND} -E env
            "ASAN_OPTIONS=${asan}"
            "LSAN_OPTIONS=suppressions=${supp}/lsan.supp"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            "TSAN_OPTIONS=suppressions=${supp}/tsan.supp:halt_on_error=1:second_deadlock_stack=1")
    endif()
    set(${out} "${launcher}" PARENT_SCOPE)
endfunction()
function(calvex_sanitized_test target)
    calvex_sanitizer_launcher(launcher ${ARGN})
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
