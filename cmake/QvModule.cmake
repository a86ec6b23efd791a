# qv_module(NAME <target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#           [TEST_DEPS <targets...>] [OWN_TESTS])
#
# A folder's sources (*.cpp beside this CMakeLists.txt) become one shared
# library, so that every program and every loaded library of a process share
# one copy of the platform's state. The folder's tests (tests/*.cpp) become
# one test program, run by CTest test by test, linked also with TEST_DEPS;
# with OWN_TESTS the folder makes its test programs itself.
function(qv_module)
    cmake_parse_arguments(ARG "OWN_TESTS" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(${ARG_NAME} SHARED ${sources})
    target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(NOT ARG_OWN_TESTS)
        qv_module_tests(${ARG_NAME} ${ARG_TEST_DEPS})
    endif()
endfunction()

# qv_module_tests(<target> [extra deps...]): tests/*.cpp of the current folder.
function(qv_module_tests target)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(NOT tests)
        return()
    endif()
    qv_test_program(${target}_tests SOURCES ${tests} DEPS ${target} ${ARGN})
endfunction()

# About how long each of the longest test programs takes whole, in seconds,
# on a machine busy with the others: CTest starts the costliest first
# (COST), so that a long program does not start last and hold the whole run
# up alone. After a run CTest goes by the times it measured; this is for a
# fresh build, which has none (every run in CI). A program not listed is
# short, and starts after these.
set(QV_WHOLE_PROGRAM_SECONDS
    qv_http_progress_wire_tests=140
    qv_library_apply_foldermode_tests=130
    qv_library_apply_delete_tests=110
    qv_library_apply_rename_tests=110
    qv_system_tests=95
    qv_quiltvane_host_tests=80
    qv_system_script_tests=75
    qv_http_cancel_wire_tests=75
    qv_system_road_tests=65
    qv_http_tests=65
    qv_library_server_tests=60
    qv_http_wire_tests=55
    qv_foundation_tests=55
    qv_corefoundation_tests=50
    qv_library_process_tests=50
    qv_http_s3_tests=45
    qv_editor_tests=35
    qv_springboard_host_tests=30
    qv_library_tests=30)

# qv_test_program(<name> SOURCES <files...> DEPS <targets...> [PREFIX <text>]):
# one test program, linked with GoogleTest's main and GoogleMock. CTest knows
# it twice: all its tests in one process ("WholeProgram.<name>", label
# "whole"), which is what scripts/test runs, so that no test depends on
# running alone; and each test on its own (label "alone"), to pick one out
# with -R while working on it. PREFIX goes before every test's name, for
# programs that run the same tests against another build of the same code.
function(qv_test_program name)
    cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_testing GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name}
        TEST_PREFIX "${ARG_PREFIX}"
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 120 LABELS alone)
    add_test(NAME WholeProgram.${name} COMMAND ${name})
    set_tests_properties(WholeProgram.${name} PROPERTIES
        LABELS whole
        # The sum of all its tests, on a machine busy with the others.
        TIMEOUT 1800)
    foreach(entry ${QV_WHOLE_PROGRAM_SECONDS})
        if(entry MATCHES "^${name}=([0-9]+)$")
            set_tests_properties(WholeProgram.${name} PROPERTIES COST ${CMAKE_MATCH_1})
        endif()
    endforeach()
endfunction()
