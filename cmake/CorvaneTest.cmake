# SPDX-License-Identifier: GPL-3.0-or-later
# corvane_add_test(<name> SOURCES <files...> [LIBS <targets...>] [GUI|OFFSCREEN] [E2E] [KEYRING] [TIMEOUT <s>])
#
# Builds one QtTest executable and registers it with CTest. Every test runs
# through tests/isolate, which gives it a private HOME and XDG folders inside
# the run's folder, its own shared-memory tag, and, with GUI, a private Xvfb
# display (OFFSCREEN: Qt's offscreen platform). E2E tests are labelled "e2e",
# use the shared test network fixture and hold the lock on the program's
# fixed ports. KEYRING tests run on a private session bus with a Secret
# Service of their own (tests/with-keyring).

# One parent folder per run for the tests' private folders, made afresh when
# the run starts and removed when it ends, whatever became of the tests. Its
# name follows the build folder: runs of different builds never share it.
string(MD5 corvane_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${corvane_build_hash}" 0 12 corvane_build_hash)
if(DEFINED ENV{TMPDIR})
  set(CORVANE_TEST_RUN_DIR "$ENV{TMPDIR}/corvane-run-${corvane_build_hash}")
else()
  set(CORVANE_TEST_RUN_DIR "/tmp/corvane-run-${corvane_build_hash}")
endif()
add_test(NAME test_run_folder_make COMMAND sh -c "rm -rf \"$0\" && mkdir -m 700 \"$0\"" ${CORVANE_TEST_RUN_DIR})
set_tests_properties(test_run_folder_make PROPERTIES FIXTURES_SETUP test_run_folder)
add_test(NAME test_run_folder_remove COMMAND rm -rf ${CORVANE_TEST_RUN_DIR})
set_tests_properties(test_run_folder_remove PROPERTIES FIXTURES_CLEANUP test_run_folder)

# Runs a test registered with add_test inside the run's folder; in the
# sanitizer build, every finding fails the test (GLX stays unloaded: its
# plugin goes before exit and its allocations could not be named), and freed
# memory is held back only briefly, so that tests bounding the memory a flood
# may take measure the program rather than the sanitizer's quarantine.
function(corvane_test_in_run_folder test)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED test_run_folder)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "CORVANE_TEST_RUN_DIR=${CORVANE_TEST_RUN_DIR}")
  if(CORVANE_SANITIZE)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:quarantine_size_mb=8"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
      "QT_XCB_GL_INTEGRATION=none")
  endif()
endfunction()

function(corvane_add_test name)
  cmake_parse_arguments(T "GUI;E2E;OFFSCREEN;KEYRING" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVANE_TEST_DIR} AUTOMOC ON)
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVANE_PROGRAM_DIR="${CORVANE_PROGRAM_DIR}"
    CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(CORVANE_SANITIZE)
    # The sanitizers' shadow memory and quarantine: memory bounds widen.
    target_compile_definitions(${name} PRIVATE CORVANE_SANITIZED=1)
  endif()
  set(mode plain)
  if(T_GUI)
    set(mode gui)
  elseif(T_OFFSCREEN)
    set(mode offscreen)
  endif()
  set(runner)
  if(T_KEYRING)
    set(runner ${CMAKE_SOURCE_DIR}/tests/with-keyring)
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/isolate ${mode} ${runner} $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  corvane_test_in_run_folder(${name})
  if(T_E2E)
    set_tests_properties(${name} PROPERTIES LABELS e2e RESOURCE_LOCK program_ports)
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED testnet)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "CORVANE_TESTNET_DIR=${CMAKE_BINARY_DIR}/testnet")
  endif()
endfunction()
