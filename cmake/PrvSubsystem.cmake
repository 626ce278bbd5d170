# prv_add_subsystem(NAME SOURCES a.cpp b.cpp ... [DEPS lib ...] [PRIVATE_DEPS lib ...])
# One static library per subsystem, includes rooted at src/.
function(prv_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(prv_${name} STATIC ${ARG_SOURCES})
  target_include_directories(prv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(prv_${name} PUBLIC ${ARG_DEPS} PRIVATE prv_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# prv_add_test(SUBSYSTEM SOURCES a_test.cpp ... [DEPS lib ...])
# One GoogleTest executable per subsystem, labelled with the subsystem.
function(prv_add_test subsystem)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target ${subsystem}_test)
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} prv_testsupport GTest::gtest GTest::gmock GTest::gtest_main prv_warnings)
  gtest_discover_tests(${target} PROPERTIES LABELS ${subsystem} DISCOVERY_TIMEOUT 60)
endfunction()
