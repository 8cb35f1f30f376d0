#include "engine/frontend/mv_loader.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/decoders/mv_stream.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Offers the stream, rewound to 0, to every loader in order; each hands it back unless it
// accepts, and it is freed when none does. The reason kept is the first refusing loader's: a
// later loader that also claims the content (a module reader takes almost anything) knows
// less about it.
TMusicPtr OfferToLoaders(MvStreamPtr stream, const MusicOrigin& origin, std::string* why) {
  if (!stream) {
    if (why) *why = "cannot be opened";
    return nullptr;
  }
  std::string first;
  for (const MvLoader& loader : MvLoader::List()) {
    if (!loader.Func) continue;
    stream->Seek(0);
    LoadAnswer answer = loader.Func(std::move(stream), origin);
    if (answer.IsAccepted()) {
      TMusicPtr music = answer.TakeMusic();
      music->FormatName = loader.Name;
      if (music->Decoder.empty()) music->Decoder = loader.Decoder;  // a loader may name another
      return music;
    }
    if (first.empty()) first = answer.Reason();
    stream = answer.TakeStream();
    if (!stream) break;  // a loader that kept the stream it did not take: nothing left to offer
  }
  if (why) *why = first.empty() ? MvLoader::NotRecognised() : first;
  return nullptr;
}

}  // namespace

std::vector<MvLoader>& MvLoader::List() {
  static std::vector<MvLoader> loaders;
  return loaders;
}

void MvLoader::Create(MvLoaderFunc func, const std::string& name, const std::string& ext) {
  MvLoader record;
  record.Func = func;
  record.Name = name;
  record.Ext = ext;
  List().push_back(std::move(record));
}

void MvLoader::Create(size_t index) {
  const MvFormatKind& kind = MvFormatTable()[index];
  Create(kind.load, kind.name, MvFormatExtensions(index));
  List().back().Decoder = kind.decoder;
  List().back().Probe = kind.probe;
}

std::string MvLoader::NotRecognised() { return "not a " + MvFormatNouns("or") + " file"; }

std::string MvLoader::GetExtensions(int allSupported, int allFiles) {
  std::string s;
  if (allSupported) {
    s = "All supported:";
    for (const MvLoader& l : List()) {
      s += ',';
      s += Lower(l.Ext);
    }
  }
  for (const MvLoader& l : List()) {
    if (!s.empty()) s += ";";
    s += l.Name;
    s += ':';
    s += Lower(l.Ext);
  }
  if (allFiles) {
    if (!s.empty()) s += ";";
    s += "All Files:*";
  }
  return s;
}

TMusicPtr MvLoader::Load(const MusicOrigin& origin, std::string* why) {
  TMusicPtr music = OfferToLoaders(origin.Open(), origin, why);
  if (music && origin.MemoryBank()) music->Bank = *origin.MemoryBank();
  return music;
}

TMusicPtr LoadMusic(const MusicOrigin& origin, std::string* why) { return MvLoader::Load(origin, why); }
TMusicPtr LoadMusic(const std::string& path, std::string* why) { return MvLoader::Load(MusicOrigin::File(path), why); }
TMusicPtr LoadMusic(const MemoryBankPtr& bank, std::string* why) { return MvLoader::Load(MusicOrigin::Bank(bank), why); }
std::string MusicFileFilter(int allSupported, int allFiles) { return MvLoader::GetExtensions(allSupported, allFiles); }
