# Folders appear as the work goes on; a folder without its CMakeLists.txt is simply skipped.
function(zendrik_add_dir dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# zendrik_test(NAME name DIR folder LIBS libs... [QT])
# One test program per folder: every .cpp directly in the folder. QT tests get a main that
# makes a QApplication and run with the offscreen platform.
function(zendrik_test)
  cmake_parse_arguments(T "QT" "NAME;DIR" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${T_NAME} ${srcs})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  # Shared fixtures live in tests/support.
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE ZENDRIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               ZENDRIK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE zendrik_test_main_qt)
    set(env "QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    set(env "")
  endif()
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
