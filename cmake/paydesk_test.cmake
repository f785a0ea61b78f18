# paydesk_add_tests(<target-to-link> <test files...>)
# One GoogleTest program per file, named <library>_<file> (so two libraries
# may both have a parser_test) and registered with CTest under that name.
function(paydesk_add_tests lib)
  foreach(src IN LISTS ARGN)
    get_filename_component(file ${src} NAME_WE)
    set(name ${lib}_${file})
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${lib} testsupport GTest::gtest GTest::gtest_main GTest::gmock)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  endforeach()
endfunction()

# paydesk_add_no_qt_check(<name> <include-dir>)
# A test that fails when a public header of a toolkit-free library includes Qt.
function(paydesk_add_no_qt_check name dir)
  add_test(NAME ${name}_headers_without_qt
           COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -P ${PROJECT_SOURCE_DIR}/cmake/check_no_qt.cmake)
endfunction()
