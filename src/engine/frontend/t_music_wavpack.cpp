#include "engine/frontend/t_music_wavpack.h"

#include "engine/decoders/wavpack_player.h"

namespace {

// The correction file of a file whose name ends in ".wv" (any case): the same path with "c"
// added, when it exists; null for every other origin or name.
MvStreamPtr CorrectionFileOf(const MusicOrigin& origin) {
  const std::string* path = origin.FilePath();
  if (!path || path->size() < 4) return nullptr;
  const std::string tail = path->substr(path->size() - 3);
  if (tail != ".wv" && tail != ".WV" && tail != ".Wv" && tail != ".wV") return nullptr;
  return MvStreamPtr(OpenFileStream(*path + (tail[2] == 'V' ? "C" : "c")));
}

}  // namespace

LoadAnswer TMusicWavPack::Loader(MvStreamPtr stream, const MusicOrigin& origin) {
  if (!stream) return LoadAnswer::NotMine(nullptr);
  std::string why;
  MvRef<IMvMusic> source = LoadWavPack(stream.get(), &why, CorrectionFileOf(origin));
  return Answer<TMusicWavPack>(std::move(stream), std::move(source), std::move(why));
}
