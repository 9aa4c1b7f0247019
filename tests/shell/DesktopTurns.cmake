# Read by ctest after the shell tests are listed. Only one Kavro may run on a machine
# (the single-instance lock is machine-wide), so the tests that start the real program
# take turns through ctest itself: a parallel run starts them one after another, and each
# one's time limit counts from its own start rather than from a queue in front of it. They
# start first (the highest cost), so that their turns run beside the rest of the suite
# rather than after it.
foreach(name IN LISTS shell_tests_TESTS)
    if(name MATCHES "^(KavroProcess\\.|KavroOnItsOwnDisplay\\.|KavroChatPanelOnItsOwnDisplay\\.|KavroVoiceOnItsOwnDisplay\\.)")
        set_tests_properties("${name}" PROPERTIES RESOURCE_LOCK kavro_desktop_instance COST 1000)
    endif()
endforeach()
