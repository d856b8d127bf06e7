find_package(GTest REQUIRED)

# Test code is built without optimisation: tests check behaviour, the libraries under test keep the
# build type's optimisation, and optimising test code costs more compile time than all the rest.
# Test programs share one precompiled header of that kind.
function(orvanta_test_program_settings name)
  target_compile_options(${name} PRIVATE -O0)
  orvanta_use_precompiled_headers(${name} TEST)
endfunction()

# orvanta_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [XVFB])
# One test executable per module; widget tests run on the offscreen platform, and XVFB
# runs the executable inside a virtual X server for tests that need a real window.
function(orvanta_add_test name)
  cmake_parse_arguments(T "XVFB" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock orvanta_test_main)
  orvanta_test_program_settings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(T_XVFB)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${name}>)
    set(platform xcb)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(platform offscreen)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=${platform};ORVANTA_SOURCE_DIR=${PROJECT_SOURCE_DIR};QTWEBENGINE_DISABLE_SANDBOX=1")
endfunction()

find_program(PG_VIRTUALENV pg_virtualenv)

# orvanta_add_backend_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s])
# A test program that talks to a real orvanta-backend (TestBackend from tests/backend). It runs
# inside a temporary PostgreSQL cluster that pg_virtualenv creates and removes around it; without
# pg_virtualenv the backend brings up a cluster of its own in the test's data folder.
function(orvanta_add_backend_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvanta_backend_test_support GTest::gtest GTest::gmock
    orvanta_test_main)
  orvanta_test_program_settings(${name})
  if(PG_VIRTUALENV)
    # -t keeps each cluster in its own temporary folder even as root, so a run that was killed
    # never leaves a cluster behind that blocks the next one.
    add_test(NAME ${name} COMMAND ${PG_VIRTUALENV} -t $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "e2e" TIMEOUT ${T_TIMEOUT}
    # One temporary cluster at a time: clusters created side by side can race for a port.
    RESOURCE_LOCK postgres_cluster
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVANTA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
