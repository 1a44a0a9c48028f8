# Folders appear as the work goes on; a folder without its CMakeLists.txt is simply skipped.
function(zendrik_add_dir dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Headers nearly every test file parses, compiled once per test program. A compiler cache
# cannot reuse objects built against a precompiled header, so with one the headers are parsed
# per file as before.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(pch_default OFF)
else()
  set(pch_default ON)
endif()
option(ZENDRIK_TEST_PCH "Precompile the headers the test programs share" ${pch_default})
set(ZENDRIK_TEST_PCH_HEADERS
    <gtest/gtest.h> <algorithm> <functional> <map> <memory> <string> <vector>)
set(ZENDRIK_TEST_PCH_QT
    <QApplication> <QAction> <QCheckBox> <QComboBox> <QDateTime> <QDir> <QFile> <QLabel>
    <QLineEdit> <QPushButton> <QSqlDatabase> <QSqlError> <QSqlQuery> <QSqlRecord> <QString>
    <QStringList> <QTableView> <QTemporaryDir> <QVariant>)

# zendrik_test(NAME name DIRS folders... LIBS libs... [DEPENDS targets...] [QT])
# One test program for every .cpp directly in the folders (DIR takes one folder). QT tests get
# a main that makes a QApplication and run with the offscreen platform. DEPENDS names what the
# tests run or read, built before the program.
function(zendrik_test)
  cmake_parse_arguments(T "QT" "NAME;DIR" "DIRS;LIBS;DEPENDS" ${ARGN})
  set(srcs "")
  foreach(d ${T_DIR} ${T_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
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
    set(pch ${ZENDRIK_TEST_PCH_HEADERS} ${ZENDRIK_TEST_PCH_QT})
    set(env "QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    set(pch ${ZENDRIK_TEST_PCH_HEADERS})
    set(env "")
  endif()
  if(ZENDRIK_TEST_PCH)
    target_precompile_headers(${T_NAME} PRIVATE ${pch})
  endif()
  # A test file's own code never runs hot, and code generation is most of its compile time
  # (-O1 without debug information takes about 60 % of -O2 -g); the libraries it tests keep
  # the build type's flags.
  if(NOT ZENDRIK_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${T_NAME} PRIVATE -O1 -g0)
  endif()
  foreach(t ${T_DEPENDS})
    if(TARGET ${t})
      add_dependencies(${T_NAME} ${t})
    endif()
  endforeach()
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
