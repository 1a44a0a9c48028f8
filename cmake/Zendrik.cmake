# Folders appear as the work goes on; a folder without its CMakeLists.txt is simply skipped.
function(zendrik_add_dir dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Precompiled headers: the Qt and standard headers nearly every file of a library or a test
# program parses, compiled once. A compiler cache cannot reuse objects built against a
# precompiled header, so with one the headers are parsed per file as before.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(pch_default OFF)
else()
  set(pch_default ON)
endif()
option(ZENDRIK_PCH "Precompile the headers the libraries share" ${pch_default})
option(ZENDRIK_TEST_PCH "Precompile the headers the test programs share" ${pch_default})
# Only the widget-free libraries take one: with the Widgets headers the file grows to about
# 190 MB, and loading it into every file of zendrik_ui or zendrik_setup cost as much as the
# parsing it saved at -O2 -g.
set(ZENDRIK_PCH_HEADERS
    <algorithm> <functional> <memory> <optional> <vector> <QDateTime> <QHash> <QList>
    <QSqlError> <QSqlQuery> <QSqlRecord> <QString> <QStringList> <QVariant>)

# The first library compiles the headers, the later ones reuse them: they share their flags,
# and the Qt modules some add (Network) define macros the headers never read, so the compiler
# accepts the file.
function(zendrik_pch target)
  if(NOT ZENDRIK_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY zendrik_pch_owner)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ZENDRIK_PCH_HEADERS})
    set_property(GLOBAL PROPERTY zendrik_pch_owner ${target})
  endif()
endfunction()

set(ZENDRIK_TEST_PCH_HEADERS
    <gtest/gtest.h> <algorithm> <functional> <map> <memory> <string> <vector>)
set(ZENDRIK_TEST_PCH_QT
    <QApplication> <QAction> <QCheckBox> <QComboBox> <QDateEdit> <QDateTime> <QDir> <QFile>
    <QHeaderView> <QLabel> <QLineEdit> <QListWidget> <QMenu> <QPushButton> <QSqlDatabase>
    <QSqlError> <QSqlQuery> <QSqlRecord> <QSqlTableModel> <QString> <QStringList> <QTableView>
    <QTemporaryDir> <QToolButton> <QVariant>)

# A test file's own code never runs hot, and code generation is most of its compile time
# (-O1 without debug information takes about 60 % of -O2 -g); the libraries it tests keep
# the build type's flags.
function(zendrik_test_flags target)
  target_compile_definitions(${target} PRIVATE ZENDRIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               ZENDRIK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(NOT ZENDRIK_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -O1 -g0)
  endif()
endfunction()

# The test programs' precompiled headers, compiled once by a library of their own that every
# program of a kind (QT or not) reuses.
function(zendrik_test_pch target kind)
  if(NOT ZENDRIK_TEST_PCH)
    return()
  endif()
  set(owner zendrik_test_pch_${kind})
  if(NOT TARGET ${owner})
    set(src ${CMAKE_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Compiles the test programs' precompiled headers.\n")
    add_library(${owner} OBJECT ${src})
    # Compiled as the programs are (position-independent executable code, or Qt's -fPIC),
    # else the compiler refuses the file.
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${owner} PRIVATE -fPIE)
    target_link_libraries(${owner} PRIVATE GTest::gtest)
    if(kind STREQUAL "qt")
      target_link_libraries(${owner} PRIVATE Qt6::Widgets Qt6::Sql)
      target_precompile_headers(${owner} PRIVATE ${ZENDRIK_TEST_PCH_HEADERS}
                                                 ${ZENDRIK_TEST_PCH_QT})
    else()
      target_precompile_headers(${owner} PRIVATE ${ZENDRIK_TEST_PCH_HEADERS})
    endif()
    zendrik_test_flags(${owner})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# zendrik_test(NAME name DIRS folders... LIBS libs... [DEPENDS targets...] [QT])
# One test program for every .cpp directly in the folders (DIR takes one folder). QT tests get
# a main that makes a QApplication and run with the offscreen platform. DEPENDS names what the
# tests run or read, built before the program.
function(zendrik_test)
  cmake_parse_arguments(T "QT" "NAME;DIR;TIMEOUT" "DIRS;LIBS;DEPENDS" ${ARGN})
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
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE zendrik_test_main_qt)
    set(pch qt)
    set(env "QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${T_NAME} PRIVATE zendrik_test_main_plain)
    set(pch plain)
    set(env "")
  endif()
  zendrik_test_flags(${T_NAME})
  zendrik_test_pch(${T_NAME} ${pch})
  foreach(t ${T_DEPENDS})
    if(TARGET ${t})
      add_dependencies(${T_NAME} ${t})
    endif()
  endforeach()
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # An empty ENVIRONMENT would take TIMEOUT as its value and leave the tests unbounded.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${ZENDRIK_TEST_TIMEOUT})
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(env)
    list(APPEND props ENVIRONMENT "${env}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
