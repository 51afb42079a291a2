# The GigE camera emulator, its loopback network fixture and the descriptor builder: a test
# library of their own, linked into every test through the support library.
file(GLOB gige_emu_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/gige_emu/*.cpp)
add_library(calvex_gige_emu STATIC ${gige_emu_srcs})
target_include_directories(calvex_gige_emu PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(calvex_gige_emu PUBLIC camlib_static PRIVATE calvex_warnings)
set_target_properties(calvex_gige_emu PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(calvex_test_support PUBLIC calvex_gige_emu)
