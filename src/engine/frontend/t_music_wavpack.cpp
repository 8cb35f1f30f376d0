#include "engine/frontend/t_music_wavpack.h"

#include "engine/decoders/wavpack_player.h"

namespace {

// The correction file of a .wv loaded from a path; null for an embedded blob, a memory bank
// or a path without one beside it.
MvStreamPtr CorrectionFileOf(const std::string& url) {
  if (url.size() < 4 || url == "Bank" || url.find("incbin::") != std::string::npos) return nullptr;
  const std::string tail = url.substr(url.size() - 3);
  if (tail != ".wv" && tail != ".WV" && tail != ".Wv" && tail != ".wV") return nullptr;
  return MvStreamPtr(OpenFileStream(url + (tail[2] == 'V' ? "C" : "c")));
}

}  // namespace

TMusicPtr TMusicWavPack::Loader(IMvStream* stream, const std::string& url, std::string* why) {
  if (!stream) return nullptr;
  MvRef<IMvMusic> source = LoadWavPack(stream, why, CorrectionFileOf(url));
  return source ? Wrap<TMusicWavPack>(std::move(source), stream) : nullptr;
}
