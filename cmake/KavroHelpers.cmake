# Helpers that keep the per-folder CMake files to a line or two.

set(KAVRO_WARNING_FLAGS -Wall -Wextra -Wno-missing-field-initializers)

# kavro_add_library(<target> [DIRECTORY <dir>] [DEPENDS <targets>...])
# A static library of every .cpp under DIRECTORY (default: the current source folder).
function(kavro_add_library target)
    cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS;EXCLUDE" ${ARGN})
    if(NOT ARG_DIRECTORY)
        set(ARG_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIRECTORY}/*.cpp" "${ARG_DIRECTORY}/*.h")
    foreach(pattern IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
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
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${KAVRO_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 12)
    target_precompile_headers(${target} PRIVATE ${KAVRO_JUCE_PCH_HEADERS})
endfunction()

# kavro_add_test(<target> DIRECTORY <dir> DEPENDS <targets>... [LABELS <labels>...])
# A GoogleTest binary of every .cpp under DIRECTORY, with the shared test main.
function(kavro_add_test target)
    cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS;LABELS" ${ARGN})
    if(NOT ARG_DIRECTORY)
        set(ARG_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIRECTORY}/*.cpp" "${ARG_DIRECTORY}/*.h")
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE kavro_test_support kavro_test_main ${ARG_DEPENDS})
    # Fixtures live in anonymous namespaces; in a unity build GCC would flag every test deriving from one.
    target_compile_options(${target} PRIVATE ${KAVRO_WARNING_FLAGS} -Wno-subobject-linkage)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${KAVRO_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 12)
    target_precompile_headers(${target} PRIVATE ${KAVRO_JUCE_PCH_HEADERS} <gtest/gtest.h>)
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
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# kavro_add_benchmark(<target> DIRECTORY <dir> DEPENDS <targets>...)
function(kavro_add_benchmark target)
    cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS" ${ARGN})
    if(NOT ARG_DIRECTORY)
        set(ARG_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIRECTORY}/*.cpp" "${ARG_DIRECTORY}/*.h")
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE kavro_bench_main ${ARG_DEPENDS})
    target_compile_options(${target} PRIVATE ${KAVRO_WARNING_FLAGS})
    add_dependencies(kavro_benchmarks ${target})
endfunction()
