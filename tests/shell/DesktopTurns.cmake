# Read by ctest after the shell tests are listed. Only one Kavro may run on a machine (its
# single-instance lock lives in the machine's /var/tmp) and it listens on fixed loopback
# ports. Where the shell tests run apart (tests/support/run-apart.sh: a /var/tmp and a
# loopback of their own), the tests that start the real program do not see each other: when
# the run says how many may run at once (KAVRO_DESKTOP_SLOTS in the environment, and a
# resource spec file with as many "desktops" slots, as scripts/test.sh gives ctest), that many
# run side by side. Otherwise they take turns through ctest itself: a parallel run starts them
# one after another, and each one's time limit counts from its own start rather than from a
# queue in front of it. Either way they start first (the highest cost), so that they run
# beside the rest of the suite rather than after it.
set(desktop_slots "$ENV{KAVRO_DESKTOP_SLOTS}")
if(desktop_slots MATCHES "^[0-9]+$" AND desktop_slots GREATER 1)
    execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../support/run-apart.sh" --check RESULT_VARIABLE apart_result
                    OUTPUT_QUIET ERROR_QUIET)
else()
    set(apart_result 1)
endif()
# Every suite that starts the real program is named Kavro...OnItsOwnDisplay (or KavroProcess):
# a suite added under that name takes turns by itself. A list of names left the plug-in record
# and plug-in window suites out, and they ran beside other real programs.
foreach(name IN LISTS shell_tests_TESTS)
    if(name MATCHES "^(KavroProcess|Kavro[A-Za-z]*OnItsOwnDisplay)\\.")
        if(apart_result EQUAL 0)
            set_tests_properties("${name}" PROPERTIES RESOURCE_GROUPS "desktops:1" COST 1000)
        else()
            set_tests_properties("${name}" PROPERTIES RESOURCE_LOCK kavro_desktop_instance COST 1000)
        endif()
    endif()
    # This test starts the program sixteen times (four themes, two scales, both renderers): on two
    # busy cores beside other real programs it took 327 s, past the 300 s an entry is given, and was
    # stopped in its last start three runs of three.
    if(name STREQUAL "KavroOnItsOwnDisplay.TheViewsTheChatAndTheToolWindowsReadInEveryThemeAtBothScalesOnBothRenderers")
        set_tests_properties("${name}" PROPERTIES TIMEOUT 900)
    endif()
endforeach()
