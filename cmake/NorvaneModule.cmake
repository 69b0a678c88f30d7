# nv_module(NAME SOURCES... [DEPS targets...])
# One static library per module; headers are included as "module/header.h"
# from the repository root.
function(nv_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(nv_${name} STATIC ${ARG_SOURCES})
  target_include_directories(nv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(nv_${name} PUBLIC ${ARG_DEPS})
endfunction()

# nv_test(NAME SOURCES... DEPS targets...)
# A GoogleTest executable registered with CTest.
function(nv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# nv_window_test(NAME PREFIX prefix SOURCES... DEPS targets...)
# A GoogleTest executable of windows, run headless on Qt's offscreen platform
# inside the toolkit's test main, which holds the one QApplication.
function(nv_window_test name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;DEPS" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Gui Widgets Test)
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/skin/test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test GTest::gtest)
  gtest_discover_tests(${name}
    TEST_PREFIX ${ARG_PREFIX}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
