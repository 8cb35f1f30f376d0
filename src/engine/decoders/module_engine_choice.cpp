#include "engine/decoders/module_engine_choice.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/debug_log.h"

bool SongLengthsDisagree(double dumbSeconds, double openMptSeconds) {
  const double difference = std::fabs(dumbSeconds - openMptSeconds);
  return difference > 1.0 && difference > 0.01 * openMptSeconds;
}

ModuleEngineChoice LoadModuleWithChosenEngine(IMvStream* stream, std::string* why) {
  ModuleEngineChoice choice;
  if (!stream) return choice;
  OpenMptModulePtr reference;
  // Asked only for a module DUMB has read and played through: content DUMB refuses costs no
  // libopenmpt read here (the libopenmpt loader after this one reads it).
  const DumbSongCheck check = [&](double dumbSeconds) {
    reference = ReadOpenMptModule(stream);
    if (!reference) return true;  // libopenmpt cannot read it: DUMB plays what it read
    // DUMB plays a module's first song only: one of several songs goes to libopenmpt, which
    // plays them all.
    if (OpenMptSubsongs(reference.get()) > 1) {
      DebugLog("Module of several songs:", OpenMptSubsongs(reference.get()));
      return false;
    }
    const double openMptSeconds = OpenMptSongSeconds(reference.get());
    if (!SongLengthsDisagree(dumbSeconds, openMptSeconds)) {
      reference.reset();
      return true;
    }
    DebugLog("Dumb song length (ms):", static_cast<int64_t>(dumbSeconds * 1000));
    DebugLog("OpenMpt song length (ms):", static_cast<int64_t>(openMptSeconds * 1000));
    return false;
  };
  std::string dumbWhy;
  choice.dumb = LoadDumb(stream, &dumbWhy, check);
  if (choice.dumb) return choice;
  if (reference) {
    DebugLog("Module played by libopenmpt: DUMB's song differs");
    choice.openmpt = PlayOpenMptModule(std::move(reference), stream);
    if (choice.openmpt) return choice;
  }
  if (why && !dumbWhy.empty()) *why = dumbWhy;
  stream->Seek(0);
  return choice;
}
