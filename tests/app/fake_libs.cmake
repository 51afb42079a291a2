# Stand-in libraries for the binding and start-up tests, each in its own directory under the
# name the application loads. Built only for the tests; never copied to the output directory.
# The including test directories all need the folder; the targets are made once.
set(CALVEX_FAKE_LIB_DIR ${CMAKE_BINARY_DIR}/tests/fakelibs)
include_guard(GLOBAL)
add_custom_target(calvex_fake_libs)

function(calvex_fake_lib variant source output)
    set(target fake_${variant})
    add_library(${target} SHARED ${source})
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${output}
        NO_SONAME ON
        CXX_VISIBILITY_PRESET hidden
        LIBRARY_OUTPUT_DIRECTORY ${CALVEX_FAKE_LIB_DIR}/${variant})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE calvex_warnings)
    target_compile_definitions(${target} PRIVATE ${ARGN})
    add_dependencies(calvex_fake_libs ${target})
endfunction()

set(fake_cam_src ${CMAKE_CURRENT_SOURCE_DIR}/app/camera/fake_camlib.cpp)
string(REPEAT "Q" 300 long_prefix)
calvex_fake_lib(cam_zorblax ${fake_cam_src} calvexcam FAKE_PREFIX="Zorblax")
calvex_fake_lib(cam_long_prefix ${fake_cam_src} calvexcam FAKE_PREFIX="${long_prefix}")
calvex_fake_lib(cam_no_focus ${fake_cam_src} calvexcam FAKE_PREFIX="Zorblax")
target_link_options(fake_cam_no_focus PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/app/camera/omit_focus_motor.map)
calvex_fake_lib(cam_no_prefix ${fake_cam_src} calvexcam FAKE_PREFIX="Zorblax" FAKE_NO_PREFIX)
calvex_fake_lib(cam_null_prefix ${fake_cam_src} calvexcam FAKE_PREFIX="Zorblax" FAKE_NULL_PREFIX)
calvex_fake_lib(nam_no_prefix ${CMAKE_CURRENT_SOURCE_DIR}/app/camera/fake_namlib.cpp calvexnam)
calvex_fake_lib(cam_prefix_only ${fake_cam_src} calvexcam FAKE_PREFIX="Zorblax" FAKE_ONLY_PREFIX)
calvex_fake_lib(nam_prefix_only ${CMAKE_CURRENT_SOURCE_DIR}/app/camera/fake_namlib.cpp calvexnam
                FAKE_NAM_PREFIX="Zorblanam")
calvex_fake_lib(cam_exit_trace ${CMAKE_CURRENT_SOURCE_DIR}/app/camera/fake_exit_camlib.cpp
                calvexcam)
target_link_libraries(fake_cam_exit_trace PRIVATE Qt5::Core)

# The simulated camera library: the in-process fake behind every bound export, with profiles
# chosen by CALVEX_SIMCAM. Used by tests and by screenshot scripts; never in the output directory.
add_library(calvex_simcam SHARED
    ${PROJECT_SOURCE_DIR}/tests/support/app/fakecamlib/simcam_exports.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/app/fakecamlib/fake_cam_lib.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/imagepro/synthetic_scene.cpp)
set_target_properties(calvex_simcam PROPERTIES
    OUTPUT_NAME calvexcam
    NO_SONAME ON
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/simcam)
target_include_directories(calvex_simcam PRIVATE ${PROJECT_SOURCE_DIR})
# Only the headers of Qt: the binding table's type is taken from the application.
target_include_directories(calvex_simcam SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt5::Core,INTERFACE_INCLUDE_DIRECTORIES>)
find_package(Threads REQUIRED)
# The "pan" profile's scene is drawn with OpenCV (a test library: the product stays free of it).
target_link_libraries(calvex_simcam PRIVATE calvex_warnings Threads::Threads calvex_opencv)
add_dependencies(calvex_fake_libs calvex_simcam)

# The fake network-camera library: scripted network cameras that stream from a thread of their
# own, for the network-camera tests. Its control exports are found by the tests at run time.
calvex_fake_lib(nam_cameras ${CMAKE_CURRENT_SOURCE_DIR}/app/camera/fake_namcam.cpp calvexnam)
target_link_libraries(fake_nam_cameras PRIVATE Threads::Threads)
