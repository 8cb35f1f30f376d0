// The file kinds the engine plays: one row per kind, in the order content is offered to their
// loaders. The loader registry, the file dialog's filter, --help, --info's decoder line, the
// window's MIME types on the session bus and the installed desktop entry, AppStream file and
// manual page (generated at build time by data/format_data.cpp) all come from this table.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine/decoders/header_probe.h"
#include "engine/frontend/t_music.h"

struct MvFormatKind {
  const char* name;        // display name: the file filter's group and --info's "format:"
  const char* noun;        // what a user calls such a file ("WAV"); rows may share one
  const char* extensions;  // lower case, without dots, comma separated
  const char* mimeTypes;   // semicolon separated, "" for none
  const char* decoder;     // the library or reader that decodes it: --info's "decoder:"
  MvLoaderFunc load;       // the kind's loader (load_answer.h): TMusicOf<...>::Loader or its own
  // Whether a file's first bytes may be of this kind (header_probe.h): what a queue is built
  // from, without loading the file.
  HeaderProbe probe = nullptr;
  // Extensions that only the decoder's library knows (at run time), or null.
  std::string (*libraryExtensions)() = nullptr;
};

// Every kind, in probe order.
std::span<const MvFormatKind> MvFormatTable();

// The extensions of the kind at `index`, its library's added, without those that an earlier
// kind lists (so that the file filter names each once); comma separated.
std::string MvFormatExtensions(size_t index);
// Every kind's MIME types, in table order, each once.
std::vector<std::string> MvFormatMimeTypes();
// The kinds' nouns, each once, joined: "WAV, FLAC, Ogg Vorbis and tracker module" for "and".
std::string MvFormatNouns(const char* conjunction);
