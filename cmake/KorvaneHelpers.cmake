# korvane_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [TIMEOUT <s>])
#
# Builds one test executable and registers it with ctest. Plain tests link
# GoogleTest's main; GUI tests are Qt Test programs and run on the offscreen
# platform so that no display is needed.
function(korvane_add_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_GUI)
    # Qt and fontconfig keep process-lifetime allocations that the leak
    # checker would report; the address and undefined checks stay on.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen" "ASAN_OPTIONS=detect_leaks=0")
  endif()
endfunction()

# korvane_add_tests_in(<prefix> LIBS <targets...> [GUI] [TIMEOUT <s>])
#
# One test program per test_*.cpp file of the calling folder, named
# <prefix>_<file stem without test_>.
function(korvane_add_tests_in prefix)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp")
  set(gui_flag)
  if(ARG_GUI)
    set(gui_flag GUI)
  endif()
  foreach(file IN LISTS files)
    get_filename_component(stem "${file}" NAME_WE)
    string(REGEX REPLACE "^test_" "" stem "${stem}")
    korvane_add_test(${prefix}_${stem} SOURCES "${file}" LIBS ${ARG_LIBS}
                     ${gui_flag} TIMEOUT ${ARG_TIMEOUT})
  endforeach()
endfunction()
