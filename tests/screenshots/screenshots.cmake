# Screenshot scripts: each runs the program on a virtual display and checks what it shows.
# Label "screenshot"; the pictures stay in build/screenshots/.
file(GLOB shot_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/shot_*.sh)
calvex_sanitizer_launcher(shot_launcher)
foreach(script ${shot_scripts})
    get_filename_component(shot_name ${script} NAME_WE)
    add_test(NAME screenshots/${shot_name}
             COMMAND ${shot_launcher} xvfb-run -a -s "-screen 0 1920x1080x24" bash ${script})
    set_tests_properties(screenshots/${shot_name} PROPERTIES LABELS screenshot TIMEOUT 360
        ENVIRONMENT "CALVEX_BUILD_DIR=${CMAKE_BINARY_DIR}" RESOURCE_LOCK xvfb)
    # Held to real time: a recording at the camera's rate must show no hole of 400 ms.
    if(shot_name STREQUAL "shot_quick_save_full_disk")
        set_tests_properties(screenshots/${shot_name} PROPERTIES RUN_SERIAL TRUE
                             LABELS "screenshot;realtime")
    endif()
endforeach()
