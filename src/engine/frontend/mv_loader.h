// The loader registry: one record per format, tried in registration order on the content of
// a file, an embedded blob or a memory bank. Also builds the file dialog's filter string.
#pragma once

#include <string>
#include <vector>

#include "platform/memory_bank.h"
#include "engine/frontend/format_table.h"
#include "engine/frontend/music_origin.h"
#include "engine/frontend/t_music.h"

class MvLoader {
 public:
  std::string Name;  // display name, used in the filter string
  MvLoaderFunc Func = nullptr;
  std::string Ext;  // extensions without dots, comma separated
  std::string Decoder;  // the kind's decoder, given to the music it loads; "" when unknown
  HeaderProbe Probe = nullptr;  // the kind's header test (format_table.h); null: cannot tell

  // Appends a record to the engine-wide loader list.
  static void Create(MvLoaderFunc func, const std::string& name, const std::string& ext);
  // Appends the record of the format table's kind at `index` (format_table.h).
  static void Create(size_t index);
  // "All supported:,flac,wav;Name:ext;...;All Files:*" (flags pick the first and last groups).
  static std::string GetExtensions(int allSupported, int allFiles);
  // Offers the origin's stream to every loader in order. When none accepts and why is given,
  // it gets the refusal of the first loader that recognised the content, NotRecognised(), or
  // "cannot be opened" when there was no stream to offer.
  static TMusicPtr Load(const MusicOrigin& origin, std::string* why = nullptr);

  // The refusal when no loader recognises the content: "not a WAV, FLAC, ... file", naming
  // the format table's kinds.
  static std::string NotRecognised();

  // The engine-wide list, in registration order (created by the front-end initialisation).
  static std::vector<MvLoader>& List();
};

TMusicPtr LoadMusic(const MusicOrigin& origin, std::string* why = nullptr);
// The same for a file's path (handed to the OS as its bytes) and for a memory bank.
TMusicPtr LoadMusic(const std::string& path, std::string* why = nullptr);
TMusicPtr LoadMusic(const MemoryBankPtr& bank, std::string* why = nullptr);
std::string MusicFileFilter(int allSupported, int allFiles);
