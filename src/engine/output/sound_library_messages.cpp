#include "engine/output/sound_library_messages.h"

#include <alsa/asoundlib.h>

#include <iostream>

namespace {

void DropAlsaError(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/, const char* /*fmt*/,
                   ...) {}

}  // namespace

void QuietSoundLibraries(bool quiet) {
  // A null handler restores ALSA's own, which prints to stderr.
  snd_lib_error_set_handler(quiet ? &DropAlsaError : nullptr);
  // RtAudio writes its stream thread's scheduling notice straight to std::cerr. Only touched
  // when it changes: a stream of an earlier driver may still be writing.
  if (quiet && std::cerr.good()) {
    std::cerr.setstate(std::ios::badbit);
  } else if (!quiet && !std::cerr.good()) {
    std::cerr.clear();
  }
}
