// Writes an installed data file from its template, filling in what the format table
// (src/engine/frontend/format_table.h) says about the file kinds, so that the desktop entry,
// the AppStream file and the manual page list the kinds the program plays. Run at build time:
//   mv_format_data TEMPLATE OUT
// Markers: %MV_KIND_NOUNS% ("FLAC, WAV, ... and tracker module"), %MV_MIME_TYPES%
// ("audio/flac;audio/x-flac;..."), %MV_MEDIATYPES% (AppStream <mediatype> lines) and
// %MV_MAN_FILE_TYPES% (one roff .TP entry per kind).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frontend/format_table.h"
#include "engine/frontend/playlist_kinds.h"

namespace {

std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += "\\(dq";
    else if (c == '-') out += "\\-";
    else if (c == '\\') out += "\\e";
    else out += c;
  }
  return out;
}

std::string Joined(const std::string& list, char separator, const std::string& glue) {
  std::string out;
  for (char c : list) out += c == separator ? glue : std::string(1, c);
  return out;
}

std::string ManFileTypes() {
  std::string roff;
  for (size_t i = 0; i < MvFormatTable().size(); ++i) {
    const MvFormatKind& kind = MvFormatTable()[i];
    roff += ".TP\n.B " + Roff(kind.name) + "\n";
    roff += "Decoder: " + Roff(kind.decoder) + ". Extensions: " + Roff(Joined(MvFormatExtensions(i), ',', ", ")) + ".";
    if (*kind.mimeTypes) roff += " MIME types: " + Roff(Joined(kind.mimeTypes, ';', ", ")) + ".";
    roff += "\n";
  }
  for (const MvPlaylistKind& kind : MvPlaylistKinds()) {
    roff += ".TP\n.B " + Roff(kind.name) + "\n";
    roff += "Read by the player, which plays the files it names. Extensions: " +
            Roff(Joined(kind.extensions, ',', ", ")) + ". MIME types: " + Roff(Joined(kind.mimeTypes, ';', ", ")) +
            ".\n";
  }
  if (!roff.empty()) roff.pop_back();
  return roff;
}

std::string Replaced(std::string text, const std::string& marker, const std::string& value) {
  for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos; at += value.size())
    text.replace(at, marker.size(), value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mv_format_data TEMPLATE OUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "mv_format_data: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string mimeList, mediaTypes;
  // The list kinds (playlists, cue sheets) open like music files.
  std::vector<std::string> types = MvFormatMimeTypes();
  for (const std::string& type : MvPlaylistMimeTypes()) types.push_back(type);
  for (const std::string& type : types) {
    mimeList += (mimeList.empty() ? "" : ";") + type;
    mediaTypes += (mediaTypes.empty() ? "" : "\n    ") + ("<mediatype>" + type + "</mediatype>");
  }
  std::string out = text.str();
  out = Replaced(out, "%MV_KIND_NOUNS%", MvFormatNouns("and"));
  out = Replaced(out, "%MV_MIME_TYPES%", mimeList);
  out = Replaced(out, "%MV_MEDIATYPES%", mediaTypes);
  out = Replaced(out, "%MV_MAN_FILE_TYPES%", ManFileTypes());
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  file.close();
  if (!file) {
    std::fprintf(stderr, "mv_format_data: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
