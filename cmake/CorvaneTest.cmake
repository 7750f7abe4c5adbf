# corvane_add_test(<name> SOURCES <files...> [LIBS <targets...>] [GUI] [E2E] [TIMEOUT <s>])
#
# Builds one QtTest executable and registers it with CTest. Every test runs
# through tests/isolate, which gives it a private HOME and XDG folders, and,
# with GUI, a private Xvfb display. E2E tests are labelled "e2e", use the
# shared test network fixture and hold the lock on the program's fixed ports.
function(corvane_add_test name)
  cmake_parse_arguments(T "GUI;E2E;OFFSCREEN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVANE_TEST_DIR} AUTOMOC ON)
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVANE_PROGRAM_DIR="${CORVANE_PROGRAM_DIR}"
    CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(mode plain)
  if(T_GUI)
    set(mode gui)
  elseif(T_OFFSCREEN)
    set(mode offscreen)
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/isolate ${mode} $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_E2E)
    set_tests_properties(${name} PROPERTIES LABELS e2e FIXTURES_REQUIRED testnet RESOURCE_LOCK program_ports
      ENVIRONMENT "CORVANE_TESTNET_DIR=${CMAKE_BINARY_DIR}/testnet")
  endif()
endfunction()
