# Read by ctest (through the include file kavro_add_test writes) when a test program's
# tests run as groups: one ctest entry per test suite of the program, so that a program
# of 200 tests starts some 40 processes instead of 200. Starting a test process (the
# dynamic loader, JUCE's set-up, the display connection and the teardown) costs more than
# most tests themselves.
#
# kavro_write_test_groups(EXECUTABLE <file> TARGET <name> RUNNER <script> OUTPUT <file> WORKING_DIRECTORY <dir>
#                         TIMEOUT <s> DISCOVERY_TIMEOUT <s> [PROPERTIES <property> <value>...])
# Lists the program's tests and writes <OUTPUT>: an entry "<target>:<suite>.*" per suite
# (or "<target>:<suite>.<test>" for a suite of one test), run by <RUNNER>, which names the
# test that ended the process if one does and then runs the rest of the group. Each entry's
# time limit is TIMEOUT for its first test and a fifth of it for every further one; a larger
# group costs more, so a parallel ctest without timings of an earlier run starts it sooner.
# The list of the entries' names is <target>_TESTS.
function(kavro_write_test_groups)
    cmake_parse_arguments(ARG "" "EXECUTABLE;TARGET;RUNNER;OUTPUT;WORKING_DIRECTORY;TIMEOUT;DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})

    execute_process(COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
        WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
        TIMEOUT ${ARG_DISCOVERY_TIMEOUT}
        OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${ARG_EXECUTABLE} failed (${result}):\n${listing}${listing_errors}")
    endif()

    # The listing: a suite on a line of its own ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."),
    # then its tests indented ("  Test" or "  Test/0  # GetParam() = ...").
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            set(tests_${suite} "")
        elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
            list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
        endif()
    endforeach()

    set(script "")
    set(names "")
    foreach(suite IN LISTS suites)
        list(LENGTH tests_${suite} count)
        if(count EQUAL 0)
            continue()
        endif()
        if(count EQUAL 1)
            set(filter "${suite}.${tests_${suite}}")
        else()
            set(filter "${suite}.*")
        endif()
        set(name "${ARG_TARGET}:${filter}")
        math(EXPR timeout "${ARG_TIMEOUT} + (${count} - 1) * ${ARG_TIMEOUT} / 5")
        string(APPEND script
            "add_test([==[${name}]==] \"${ARG_RUNNER}\" [==[${ARG_EXECUTABLE}]==] [==[${filter}]==])\n"
            "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]"
            " TIMEOUT ${timeout} COST ${count}")
        foreach(item IN LISTS ARG_PROPERTIES)
            string(APPEND script " [==[${item}]==]")
        endforeach()
        string(APPEND script ")\n")
        list(APPEND names "${name}")
    endforeach()
    string(APPEND script "set([==[${ARG_TARGET}_TESTS]==] [==[${names}]==])\n")
    file(WRITE "${ARG_OUTPUT}" "${script}")
endfunction()
