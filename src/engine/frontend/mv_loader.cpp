#include "engine/frontend/mv_loader.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/blob_registry.h"
#include "engine/decoders/mv_stream.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Offers the stream, rewound to 0, to every loader in order; freed when none accepts. The
// reason kept is the first recognising loader's: a later loader that also claims the content
// (a module reader takes almost anything) knows less about it.
TMusicPtr OfferToLoaders(MvStreamPtr stream, const std::string& urlText, std::string* why) {
  if (!stream) {
    if (why) *why = "cannot be opened";
    return nullptr;
  }
  std::string first;
  for (const MvLoader& loader : MvLoader::List()) {
    stream->Seek(0);
    if (!loader.Func) continue;
    std::string reason;
    if (TMusicPtr music = loader.Func(stream.get(), urlText, &reason)) {
      (void)stream.release();  // the music's source owns it now
      music->FormatName = loader.Name;
      if (music->Decoder.empty()) music->Decoder = loader.Decoder;  // a loader may name another
      return music;
    }
    if (first.empty()) first = std::move(reason);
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

TMusicPtr MvLoader::Load(const std::string& url, std::string* why) {
  if (url.empty()) return nullptr;
  MvStreamPtr stream;
  const size_t marker = url.find("incbin::");
  if (marker != std::string::npos) {
    // The piece after the first "::" names the blob.
    const size_t start = url.find("::") + 2;
    const size_t end = url.find("::", start);
    const Blob blob = BlobRegistry::Find(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!blob.data) return nullptr;
    stream.reset(OpenMemoryStream(blob.data, static_cast<int64_t>(blob.size)));
  } else {
    stream.reset(OpenFileStream(url));
  }
  return OfferToLoaders(std::move(stream), url, why);
}

TMusicPtr MvLoader::Load(const MemoryBankPtr& bank, std::string* why) {
  if (!bank) return nullptr;
  // The stream holds the bank too: a channel may keep playing the source after this music
  // object is gone.
  TMusicPtr music = OfferToLoaders(MvStreamPtr(OpenMemoryStream(bank->Data(), bank->Size(), bank)), "Bank", why);
  if (music) music->Bank = bank;
  return music;
}

TMusicPtr LoadMusic(const std::string& url, std::string* why) { return MvLoader::Load(url, why); }
TMusicPtr LoadMusic(const MemoryBankPtr& bank, std::string* why) { return MvLoader::Load(bank, why); }
std::string MusicFileFilter(int allSupported, int allFiles) { return MvLoader::GetExtensions(allSupported, allFiles); }
