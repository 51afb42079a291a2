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
