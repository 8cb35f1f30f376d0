# Precompiled headers. A small source of ours spends most of its compile parsing the standard
# library, GoogleTest and Qt again (about 2 s of CPU a file in the sanitizer builds); with these,
# each group of targets parses them once. Sources still include what they use: a build with
# -DMV_PCH=OFF checks that.
#
# GCC takes a precompiled header only if the compile that uses it has the same -fPIC and defines
# at least the macros that made it (else it quietly parses the header text, which is correct but
# slow; -Winvalid-pch says so in the build log). So a group shares the header of an anchor whose
# flags are the least that its members have. Clang stops on a mismatch instead of falling back:
# the precompiled headers are for GCC only.
#
# Included at the end of the top-level CMakeLists.txt, after every target exists: a new source
# file needs nothing here, a new test binary joins its group by its name (test_*).
if(NOT MV_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR MV_FUZZ)
  return()
endif()

set(MV_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
               <filesystem> <functional> <memory> <mutex> <optional> <string> <string_view> <thread>
               <utility> <vector>)
set(MV_PCH_GTEST <gtest/gtest.h> ${MV_PCH_STD} <fstream>)

# A target of its own that holds a group's precompiled header, with the group's least flags.
function(mv_pch_anchor name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS;LINK")
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The anchor of a precompiled header (cmake/precompiled_headers.cmake).\n")
  endif()
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
endfunction()

# Every target of ARGN that exists compiles with anchor's header.
function(mv_pch_reuse anchor)
  foreach(t IN LISTS ARGN)
    if(TARGET ${t})
      target_precompile_headers(${t} REUSE_FROM ${anchor})
      target_compile_options(${t} PRIVATE -Winvalid-pch -Wno-error=invalid-pch)
    endif()
  endforeach()
endfunction()

# The engine, the platform layer and the command-line modes: no defines of their own. The output
# (RtAudio's and libpulse's defines) and the Qt libraries do without or have their own.
mv_pch_anchor(mv_pch_engine HEADERS ${MV_PCH_STD} LINK mv_warnings)
mv_pch_reuse(mv_pch_engine mv_core mv_decoders mv_mix mv_frontend mv_platform mv_app)
if(TARGET mv_platform_gui)
  target_precompile_headers(mv_platform_gui PRIVATE ${MV_PCH_STD} <QApplication> <QImage> <QPainter> <QTimer>
                                                    <QUrl> <QWidget>)
endif()
if(TARGET mv_app_window)
  target_precompile_headers(mv_app_window PRIVATE ${MV_PCH_STD} <QDBusConnection> <QDBusMessage> <QString>
                                                  <QUrl>)
endif()

# The test binaries: GoogleTest, and Qt's Widgets and Test for those that link Qt.
if(MV_BUILD_TESTS)
  get_directory_property(test_targets DIRECTORY ${PROJECT_SOURCE_DIR}/tests BUILDSYSTEM_TARGETS)
  set(plain_tests "")
  set(qt_tests "")
  foreach(t IN LISTS test_targets)
    if(NOT t MATCHES "^test_")
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(libs MATCHES "Qt6::")
      list(APPEND qt_tests ${t})
    else()
      list(APPEND plain_tests ${t})
    endif()
  endforeach()
  find_package(GTest REQUIRED)  # its targets are known in tests/ only
  mv_pch_anchor(mv_pch_tests HEADERS ${MV_PCH_GTEST} LINK GTest::gtest mv_warnings)
  mv_pch_reuse(mv_pch_tests ${plain_tests} mv_test_codecs)
  # The fixtures library compiles with libpulse's defines.
  target_precompile_headers(mv_test_support PRIVATE ${MV_PCH_GTEST})
  # Qt's Test defines the target's own folder, so these cannot share an anchor; a sink binary
  # takes the header of the binary of its folder.
  foreach(t IN LISTS qt_tests)
    string(REGEX REPLACE "_sink$" "" base ${t})
    if(NOT base STREQUAL t AND base IN_LIST qt_tests)
      mv_pch_reuse(${base} ${t})
    else()
      target_precompile_headers(${t} PRIVATE ${MV_PCH_GTEST} <QApplication> <QImage> <QTest> <QWidget>)
    endif()
  endforeach()
endif()
