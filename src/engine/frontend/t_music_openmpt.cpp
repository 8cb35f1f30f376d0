/*
 * Loader for the tracker modules libopenmpt reads. It records why each refusal happened in a
 * per-thread string for LastRefusal, and Init registers it under libopenmpt's extensions minus
 * those of the DUMB loader.
 */
#include "engine/frontend/t_music_openmpt.h"

#include <mutex>
#include <set>
#include <sstream>

#include "engine/decoders/openmpt_player.h"
#include "engine/frontend/mv_loader.h"

namespace {

// Per thread, so LastRefusal answers for the Loader call made on the same thread.
thread_local std::string t_lastRefusal;

// The extensions the DUMB loader lists: the file filter names each once.
const std::set<std::string> kDumbExtensions = {"mod", "xm", "it", "s3m"};

// Filters libopenmpt's comma list; e.g. "mod,669,,xm,med" gives "669,med", dropping empty entries
// and the four DUMB extensions.
std::string ExtensionsBeyondDumb() {
  std::stringstream all(OpenMptExtensions());
  std::string ext, list;
  while (std::getline(all, ext, ',')) {
    if (ext.empty() || kDumbExtensions.count(ext)) continue;
    list += (list.empty() ? "" : ",") + ext;
  }
  return list;
}

}  // namespace

TMusicPtr TMusicOpenMpt::Loader(IMvStream* stream, const std::string& /*url*/, std::string& why) {
  // Cleared first, so an accepted or null stream leaves LastRefusal answering "".
  t_lastRefusal.clear();
  if (!stream) return nullptr;
  MvRef<OpenMptPlayer> player = LoadOpenMpt(stream, &t_lastRefusal, &why);
  return player ? Wrap<TMusicOpenMpt>(std::move(player), stream) : nullptr;
}

std::string TMusicOpenMpt::LastRefusal() { return t_lastRefusal; }

void TMusicOpenMpt::Init() {
  static std::once_flag once;
  MvRegisterFormatOnce(once, &TMusicOpenMpt::Loader, "More tracker modules", ExtensionsBeyondDumb());
}

const char* TMusicOpenMpt::DecoderName() const { return "libopenmpt"; }
