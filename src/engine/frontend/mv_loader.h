// The loader registry: one record per format, tried in registration order on the content of
// a file, an embedded blob or a memory bank. Also builds the file dialog's filter string.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/memory_bank.h"
#include "engine/frontend/t_music.h"

class MvLoader {
 public:
  std::string Name;  // display name, used in the filter string
  MvLoaderFunc Func = nullptr;
  std::string Ext;  // extensions without dots, comma separated

  // Appends a record to the engine-wide loader list.
  static void Create(MvLoaderFunc func, const std::string& name, const std::string& ext);
  // "All supported:,flac,wav;Name:ext;...;All Files:*" (flags pick the first and last groups).
  static std::string GetExtensions(int allSupported, int allFiles);
  // url: a path (handed to the OS as its bytes) or "incbin::NAME" for an embedded blob.
  // When no loader accepts and why is given, it gets the refusal of the first loader that
  // recognised the content, or kNotRecognised.
  static TMusicPtr Load(const std::string& url, std::string* why = nullptr);
  static TMusicPtr Load(const MemoryBankPtr& bank, std::string* why = nullptr);

  // The refusal when no loader recognises the content.
  static constexpr const char* kNotRecognised = "not a WAV, FLAC, Ogg Vorbis or tracker module file";

  // The engine-wide list, in registration order (created by the front-end initialisation).
  static std::vector<MvLoader>& List();
};

// A format module's initialisation: runs the front-end initialisation, then registers the
// format's loader once, however often it is called.
void MvRegisterFormatOnce(std::once_flag& once, MvLoaderFunc func, const std::string& name, const std::string& ext);

TMusicPtr LoadMusic(const std::string& url, std::string* why = nullptr);
TMusicPtr LoadMusic(const MemoryBankPtr& bank, std::string* why = nullptr);
std::string MusicFileFilter(int allSupported, int allFiles);
