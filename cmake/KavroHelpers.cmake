# Helpers that keep the per-folder CMake files to a line or two.

set(KAVRO_WARNING_FLAGS -Wall -Wextra -Wno-missing-field-initializers)

# Test fixtures live in anonymous namespaces; in a unity build GCC would flag every test deriving
# from one. Clang has no such warning (and would warn about the unknown option).
set(KAVRO_TEST_WARNING_FLAGS ${KAVRO_WARNING_FLAGS})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND KAVRO_TEST_WARNING_FLAGS -Wno-subobject-linkage)
endif()

# Two targets own the precompiled JUCE header, one for the libraries (position-independent code)
# and one for the test programs (position-independent executables); every other target reuses
# theirs. A header per target would cost about 200 MB each, some ten gigabytes over a full build.
set(kavro_pch_stub "${CMAKE_BINARY_DIR}/kavro_pch_stub.cpp")
if(NOT EXISTS "${kavro_pch_stub}")
    file(WRITE "${kavro_pch_stub}" "int main() { return 0; }\n")
endif()

function(kavro_library_pch_owner)
    if(NOT TARGET kavro_pch_library)
        add_library(kavro_pch_library STATIC "${kavro_pch_stub}")
        target_link_libraries(kavro_pch_library PRIVATE kavro_juce)
        target_compile_options(kavro_pch_library PRIVATE ${KAVRO_WARNING_FLAGS})
        target_precompile_headers(kavro_pch_library PRIVATE ${KAVRO_JUCE_PCH_HEADERS})
    endif()
endfunction()

function(kavro_test_pch_owner)
    if(NOT TARGET kavro_pch_test)
        add_executable(kavro_pch_test "${kavro_pch_stub}")
        target_link_libraries(kavro_pch_test PRIVATE kavro_juce GTest::gtest)
        target_compile_options(kavro_pch_test PRIVATE ${KAVRO_TEST_WARNING_FLAGS})
        target_precompile_headers(kavro_pch_test PRIVATE ${KAVRO_JUCE_PCH_HEADERS} <gtest/gtest.h>)
        kavro_test_optimisation(kavro_pch_test)
    endif()
endfunction()

# The test programs and their precompiled header are compiled alike (a header precompiled
# with other optimisation flags is not used).
function(kavro_test_optimisation target)
    if(KAVRO_UNOPTIMISED_TESTS)
        target_compile_options(${target} PRIVATE -O0)
    endif()
endfunction()

# kavro_collect_sources(<variable> <dir> [<regex>...])
# Every .cpp and .h under dir (the current source folder when empty), less the files a regex matches.
function(kavro_collect_sources variable dir)
    if(NOT dir)
        set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    foreach(pattern IN LISTS ARGN)
        list(FILTER found EXCLUDE REGEX "${pattern}")
    endforeach()
    set(${variable} ${found} PARENT_SCOPE)
endfunction()

# kavro_add_library(<target> [DIRECTORY <dir>] [DEPENDS <targets>...])
# A static library of every .cpp under DIRECTORY (default: the current source folder).
function(kavro_add_library target)
    cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS;EXCLUDE" ${ARGN})
    kavro_collect_sources(sources "${ARG_DIRECTORY}" ${ARG_EXCLUDE})
    if(NOT sources)
        # A layer with no sources yet still gives its dependants the include path and its dependencies.
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${target} INTERFACE kavro_juce ${ARG_DEPENDS})
        return()
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC kavro_juce ${ARG_DEPENDS})
    target_compile_options(${target} PRIVATE ${KAVRO_WARNING_FLAGS})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${KAVRO_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${KAVRO_UNITY_BATCH_SIZE})
    kavro_library_pch_owner()
    target_precompile_headers(${target} REUSE_FROM kavro_pch_library)
endfunction()

# kavro_add_test(<target> DIRECTORY <dir> DEPENDS <targets>... [LABELS <labels>...] [EXCLUDE <regex>...] [SOURCES <files>...]
#                [EACH_TEST_ALONE] [RUN_THROUGH <script>])
# A GoogleTest binary of every .cpp under DIRECTORY (less the EXCLUDE matches, plus SOURCES), with the shared test main.
# Each test is a ctest entry of its own, or, with KAVRO_TEST_GROUPS, each suite is (tests that
# start the real program or must take turns keep an entry each: EACH_TEST_ALONE). With RUN_THROUGH,
# ctest lists and runs the binary through that script (given the command line).
function(kavro_add_test target)
    cmake_parse_arguments(ARG "EACH_TEST_ALONE" "DIRECTORY;RUN_THROUGH" "DEPENDS;LABELS;EXCLUDE;SOURCES" ${ARGN})
    kavro_collect_sources(sources "${ARG_DIRECTORY}" ${ARG_EXCLUDE})
    list(APPEND sources ${ARG_SOURCES})
    add_executable(${target} ${sources})
    if(ARG_RUN_THROUGH)
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_RUN_THROUGH}")
    endif()
    target_link_libraries(${target} PRIVATE kavro_test_support kavro_test_main ${ARG_DEPENDS})
    target_compile_options(${target} PRIVATE ${KAVRO_TEST_WARNING_FLAGS})
    kavro_test_optimisation(${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${KAVRO_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${KAVRO_UNITY_BATCH_SIZE})
    kavro_test_pch_owner()
    target_precompile_headers(${target} REUSE_FROM kavro_pch_test)
    set(properties TIMEOUT 300)
    if(KAVRO_SANITIZE_ADDRESS)
        list(APPEND properties ENVIRONMENT
             "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
    endif()
    if(KAVRO_SANITIZE_THREAD)
        list(APPEND properties ENVIRONMENT
             "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan.supp:print_suppressions=0")
    endif()
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    if(KAVRO_TEST_GROUPS AND NOT ARG_EACH_TEST_ALONE)
        list(REMOVE_AT properties 0 1) # the time limit, which a group scales
        kavro_discover_test_groups(${target} TIMEOUT 300 PROPERTIES ${properties})
    else()
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES ${properties})
    endif()
endfunction()

# The include file through which ctest lists a program's tests as groups, one entry per
# suite (cmake/KavroTestGroups.cmake), when the program is newer than the list.
function(kavro_discover_test_groups target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "PROPERTIES" ${ARGN})
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups")
    set(properties "")
    foreach(item IN LISTS ARG_PROPERTIES)
        string(APPEND properties " [==[${item}]==]")
    endforeach()
    file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"if(EXISTS \"$<TARGET_FILE:${target}>\")
    if(NOT EXISTS \"${base}_tests.cmake\" OR NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\"
       OR NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"${KAVRO_TEST_GROUPS_SCRIPT}\")
        include(\"${KAVRO_TEST_GROUPS_SCRIPT}\")
        kavro_write_test_groups(EXECUTABLE \"$<TARGET_FILE:${target}>\" TARGET ${target}
            RUNNER \"${PROJECT_SOURCE_DIR}/tests/support/run-test-group.sh\" OUTPUT \"${base}_tests.cmake\"
            WORKING_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\"
            TIMEOUT ${ARG_TIMEOUT} DISCOVERY_TIMEOUT 60 PROPERTIES${properties})
    endif()
    include(\"${base}_tests.cmake\")
else()
    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

set(KAVRO_TEST_GROUPS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KavroTestGroups.cmake")

# kavro_add_benchmark(<target> DIRECTORY <dir> DEPENDS <targets>...)
# Each benchmark program is a unity unit over one precompiled header of its own kind (optimised,
# as what they time is), like the libraries and tests: compiled file by file, the benchmarks
# parsed the framework's headers once for every file.
function(kavro_bench_pch_owner)
    if(NOT TARGET kavro_pch_bench)
        add_executable(kavro_pch_bench "${kavro_pch_stub}")
        target_link_libraries(kavro_pch_bench PRIVATE kavro_juce benchmark::benchmark)
        target_compile_options(kavro_pch_bench PRIVATE ${KAVRO_WARNING_FLAGS})
        target_precompile_headers(kavro_pch_bench PRIVATE ${KAVRO_JUCE_PCH_HEADERS} <benchmark/benchmark.h>)
    endif()
endfunction()

function(kavro_add_benchmark target)
    cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS" ${ARGN})
    kavro_collect_sources(sources "${ARG_DIRECTORY}")
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE kavro_bench_main ${ARG_DEPENDS})
    target_compile_options(${target} PRIVATE ${KAVRO_WARNING_FLAGS})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${KAVRO_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${KAVRO_UNITY_BATCH_SIZE})
    kavro_bench_pch_owner()
    target_precompile_headers(${target} REUSE_FROM kavro_pch_bench)
    add_dependencies(kavro_benchmarks ${target})
endfunction()
