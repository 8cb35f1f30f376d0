#include "engine/frontend/format_table.h"

#include <algorithm>
#include <sstream>

#include "engine/frontend/t_music_kinds.h"

namespace {

// Content is offered to the loaders in this order. Kinds that can be told by their magic bytes
// come first; the tracker readers come last because a MOD has no reliable signature and would
// claim almost anything. To add a kind: its decoder with a LoadXxx(stream, why), a TMusicXxx
// line in t_music_kinds.h, and a row here.
const MvFormatKind kKinds[] = {
    // "fLaC" (maybe behind ID3v2 tags), or "OggS" with a FLAC mapping header; FLAC in Ogg
    // carries the generic Ogg audio extension.
    {.name = "Free lossless audio codec \".flac\"", .noun = "FLAC", .extensions = "flac,oga",
     .mimeTypes = "audio/flac;audio/x-flac", .decoder = "libFLAC", .load = &TMusicFlac::Loader,
     .probe = &MayBeFlac},
    // "RIFF" ... "WAVE"
    {.name = "Waveform audio \".wav\"", .noun = "WAV", .extensions = "wav",
     .mimeTypes = "audio/x-wav;audio/wav;audio/vnd.wave", .decoder = "built-in WAV reader", .load = &TMusicWav::Loader,
     .probe = &MayBeWav},
    // After our WAV reader, which keeps the WAV files it plays: libsndfile takes those it
    // refuses (A-law, µ-law, ADPCM, ...) and the other containers of its kind, by their magic
    // ("RIFF"/"RF64" ... "WAVE", "riff" of Wave64, "FORM" ... "AIFF"/"AIFC", "caff").
    {.name = "AIFF, Wave64 and CAF \".aif,.aiff,.aifc,.w64,.caf\"", .noun = "AIFF", .extensions = "aif,aiff,aifc,w64,caf",
     .mimeTypes = "audio/x-aiff;audio/aiff;audio/x-w64;audio/x-caf", .decoder = "libsndfile",
     .load = &TMusicSndfile::Loader,
     .probe = &MayBeSndfile},
    // "OggS" pages carrying Vorbis headers
    {.name = "OggVorbis \".ogg\"", .noun = "Ogg Vorbis", .extensions = "ogg",
     .mimeTypes = "audio/ogg;audio/x-vorbis+ogg;audio/vorbis", .decoder = "libvorbisfile", .load = &TMusicOgg::Loader,
     .probe = &MayBeOggVorbis},
    // "OggS" whose first stream carries an Opus identification header
    {.name = "Ogg Opus \".opus\"", .noun = "Ogg Opus", .extensions = "opus",
     .mimeTypes = "audio/ogg;audio/opus;audio/x-opus+ogg", .decoder = "libopusfile", .load = &TMusicOpus::Loader,
     .probe = &MayBeOggOpus},
    // "wvpk"
    {.name = "WavPack \".wv\"", .noun = "WavPack", .extensions = "wv", .mimeTypes = "audio/x-wavpack",
     .decoder = "libwavpack", .load = &TMusicWavPack::Loader,
     .probe = &MayBeWavPack},
    // MPEG audio has only a frame sync, no magic: taken only behind an ID3v2 tag or as a chain
    // of valid frame headers from the start, and after every kind with magic bytes; before the
    // tracker readers, which would take an MP3 for a MOD without a signature.
    {.name = "MPEG audio \".mp3\"", .noun = "MP3", .extensions = "mp3,mp2",
     .mimeTypes = "audio/mpeg;audio/x-mp3;audio/mp3;audio/x-mp2", .decoder = "libmpg123", .load = &TMusicMp3::Loader,
     .probe = &MayBeMpegAudio},
    // What FFmpeg names by a confident probe (a container's or codec's magic) and holds audio
    // it decodes. After every kind of our own, which keep what they read; before the tracker
    // readers, which would take almost anything (an M4A for a MOD without a signature), while
    // a module gets no confident probe here (and libavformat's module demuxers are refused).
    {.name = "MPEG-4 audio, WMA, APE, TTA \".m4a,.wma,.ape,.tta\"", .noun = "M4A",
     .extensions = "m4a,m4b,mp4,aac,wma,asf,ape,tta,tak,dsf,dff,mpc,mka,webm,ac3,dts",
     .mimeTypes = "audio/mp4;audio/x-m4a;audio/aac;audio/x-ms-wma;audio/x-ape;audio/x-tta;audio/x-dsf;"
                  "audio/x-musepack;audio/x-matroska;audio/webm;audio/ac3",
     .decoder = "FFmpeg", .load = &TMusicFfmpeg::Loader,
     .probe = &MayBeFfmpeg},
    // No reliable signature: after every kind that has one. DUMB plays what it reads, unless
    // its song differs from libopenmpt's (then the music names libopenmpt as its decoder).
    {.name = "Tracker modules \".mod,.xm,.it,.s3m\"", .noun = "tracker module", .extensions = "mod,xm,it,s3m",
     .mimeTypes = "audio/x-mod;audio/x-xm;audio/x-it;audio/x-s3m", .decoder = "DUMB", .load = &TMusicDumb::Loader,
     .probe = &MayBeModule},
    // After DUMB, so that DUMB keeps every module it accepts; libopenmpt gets the formats DUMB
    // does not read and the modules DUMB or its validator refused.
    {.name = "More tracker modules", .noun = "tracker module", .extensions = "", .mimeTypes = "",
     .decoder = "libopenmpt", .load = &TMusicOpenMpt::Loader, .probe = &MayBeModule,
     .libraryExtensions = &OpenMptExtensions},
};

std::vector<std::string> Split(const std::string& list, char separator) {
  std::vector<std::string> items;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, separator))
    if (!item.empty()) items.push_back(item);
  return items;
}

void AddOnce(std::vector<std::string>& to, const std::string& item) {
  if (std::find(to.begin(), to.end(), item) == to.end()) to.push_back(item);
}

}  // namespace

std::span<const MvFormatKind> MvFormatTable() { return kKinds; }

std::string MvFormatExtensions(size_t index) {
  std::vector<std::string> earlier;
  for (size_t i = 0; i < index && i < std::size(kKinds); ++i)
    for (const std::string& ext : Split(kKinds[i].extensions, ',')) earlier.push_back(ext);
  if (index >= std::size(kKinds)) return "";
  const MvFormatKind& kind = kKinds[index];
  std::vector<std::string> own;
  std::string all = kind.extensions;
  if (kind.libraryExtensions) {
    // Appended piecewise: GCC 12 at -O2 takes "," + a temporary for an overlapping copy (-Wrestrict).
    all += ',';
    all += kind.libraryExtensions();
  }
  for (const std::string& ext : Split(all, ','))
    if (std::find(earlier.begin(), earlier.end(), ext) == earlier.end()) AddOnce(own, ext);
  std::string list;
  for (const std::string& ext : own) list += (list.empty() ? "" : ",") + ext;
  return list;
}

std::vector<std::string> MvFormatMimeTypes() {
  std::vector<std::string> types;
  for (const MvFormatKind& kind : kKinds)
    for (const std::string& type : Split(kind.mimeTypes, ';')) AddOnce(types, type);
  return types;
}

std::string MvFormatNouns(const char* conjunction) {
  std::vector<std::string> nouns;
  for (const MvFormatKind& kind : kKinds) AddOnce(nouns, kind.noun);
  std::string text;
  for (size_t i = 0; i < nouns.size(); ++i) {
    if (i > 0) text += i + 1 == nouns.size() ? std::string(" ") + conjunction + " " : std::string(", ");
    text += nouns[i];
  }
  return text;
}
