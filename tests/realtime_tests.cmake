# Run by CTest after the test programs' discovered tests are read (see tests/CMakeLists.txt):
# every discovered test that tests/realtime_tests.txt names runs alone and gets the label
# "realtime" beside its own. What it is handed:
#   calvex_realtime_list      the list file
#   calvex_realtime_programs  pairs: the variable that holds a program's discovered test names,
#                             and the label of its tests
# A program that is not built has no names yet; a name in the list that matches none of the
# tests is told when every program has its names, so a misspelt or renamed test is seen.

# CTest reads its files under the oldest policies; this one is written for today's.
cmake_policy(PUSH)
cmake_policy(VERSION 3.16...3.25)

file(STRINGS "${calvex_realtime_list}" calvex_lines)
set(calvex_globs)
foreach(calvex_line IN LISTS calvex_lines)
    string(REGEX REPLACE "#.*" "" calvex_line "${calvex_line}")
    string(STRIP "${calvex_line}" calvex_line)
    if(NOT calvex_line STREQUAL "")
        list(APPEND calvex_globs "${calvex_line}")
    endif()
endforeach()

# Each name as an anchored regular expression: '*' matches any run of characters, everything
# else stands for itself.
set(calvex_regexes)
foreach(calvex_glob IN LISTS calvex_globs)
    string(REGEX REPLACE "([][.+?^$(){}|\\])" "\\\\\\1" calvex_re "${calvex_glob}")
    string(REPLACE "*" ".*" calvex_re "${calvex_re}")
    list(APPEND calvex_regexes "^${calvex_re}$")
endforeach()

set(calvex_marked)
set(calvex_all_listed TRUE)
set(calvex_programs ${calvex_realtime_programs})
while(calvex_programs)
    list(POP_FRONT calvex_programs calvex_var calvex_label)
    if(NOT DEFINED ${calvex_var})
        set(calvex_all_listed FALSE)
        continue()
    endif()
    foreach(calvex_test IN LISTS ${calvex_var})
        foreach(calvex_re IN LISTS calvex_regexes)
            if(calvex_test MATCHES "${calvex_re}")
                set_tests_properties("${calvex_test}" PROPERTIES RUN_SERIAL TRUE
                                     LABELS "${calvex_label};realtime")
                list(APPEND calvex_marked "${calvex_re}")
                break()
            endif()
        endforeach()
    endforeach()
endwhile()

if(calvex_all_listed)
    foreach(calvex_glob IN LISTS calvex_globs)
        list(POP_FRONT calvex_regexes calvex_re)
        if(NOT calvex_re IN_LIST calvex_marked)
            message(WARNING "${calvex_realtime_list}: no test is named ${calvex_glob}")
        endif()
    endforeach()
endif()

cmake_policy(POP)
