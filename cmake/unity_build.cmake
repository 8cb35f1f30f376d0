# Unity builds: the sources of a target compile in groups of eight, each group as one file, so
# that the inline functions and templates they share (GoogleTest's, the standard library's) are
# compiled once a group instead of once a file. A build with -DMV_UNITY=OFF compiles each file
# on its own, as an editor does, and finds a file that leans on a neighbour's includes.
#
# Names in an anonymous namespace are shared by the files of a group. The decoders, the mixing
# core, the output and the front end use the same names in several files (kMaxChannels,
# kChunkFrames, kKinds...) and stay out, as do the decoders' tests; so do the few test files
# below that define what another file of their folder defines. A new file that clashes fails to
# compile with "redefinition of" or "conflicting declaration"; add it to MV_UNITY_ALONE.
# GCC's -Wsubobject-linkage holds a file included by another to the rules of a header (a test
# fixture in an anonymous namespace is the base of a test class outside it); the files of a group
# are main files, so it is off for these targets.
#
# Included at the end of the top-level CMakeLists.txt, after every target exists.
if(NOT MV_UNITY)
  return()
endif()

set(MV_UNITY_LIBRARIES mv_core mv_platform mv_platform_gui mv_app mv_app_window)

# Files (of src/ or tests/) that compile alone.
set(MV_UNITY_ALONE
  src/app/queue_builder.cpp src/platform/gui/url_opener.cpp
  tests/engine/frontend/flac_ogg_loaders_test.cpp tests/engine/frontend/music_range_test.cpp
  tests/engine/frontend/sndfile_wavpack_loaders_test.cpp tests/engine/frontend/t_music_test.cpp
  tests/support/codecs/mp3_fixture.cpp tests/support/codecs/vorbis_fixture.cpp
  tests/support/codecs/wavpack_fixture.cpp tests/engine/frontend/load_answer_test.cpp
  tests/app/non_regular_files_test.cpp tests/app/one_instance_test.cpp tests/app/playlist_reader_test.cpp
  tests/app/replay_gain_render_test.cpp tests/app/session_test.cpp tests/app/twin_sinks_sink_test.cpp
)

function(mv_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

list(TRANSFORM MV_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/)
foreach(t IN LISTS MV_UNITY_LIBRARIES)
  if(TARGET ${t})
    mv_unity(${t})
    get_target_property(dir ${t} SOURCE_DIR)
    set_source_files_properties(${MV_UNITY_ALONE} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endforeach()

if(MV_BUILD_TESTS)
  get_directory_property(test_targets DIRECTORY ${PROJECT_SOURCE_DIR}/tests BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS test_targets)
    if((t MATCHES "^test_" AND NOT t MATCHES "^test_decoders") OR t MATCHES "^mv_test_(support|codecs)$")
      mv_unity(${t})
    endif()
  endforeach()
  set_source_files_properties(${MV_UNITY_ALONE} DIRECTORY ${PROJECT_SOURCE_DIR}/tests
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
