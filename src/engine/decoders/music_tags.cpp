#include "engine/decoders/music_tags.h"

#include <FLAC/metadata.h>
#include <strings.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <opusfile.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>
#include <wavpack/wavpack.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "engine/decoders/ffmpeg_tags.h"
#include "engine/decoders/mpeg_audio_probe.h"
#include "engine/decoders/mv_stream.h"

namespace {

// Module files larger than this are not read for a title (the player's own limit is higher,
// but a title is not worth reading that much twice).
constexpr std::streamoff kMaxModuleBytes = 64 << 20;

// Adds one "NAME=value" Vorbis comment (names are case-insensitive) to tags.
void TakeComment(const char* entry, size_t length, MusicTags& tags) {
  const char* eq = static_cast<const char*>(std::memchr(entry, '=', length));
  if (!eq) return;
  const std::string name(entry, eq);
  const std::string value(eq + 1, entry + length);
  const auto is = [&name](const char* want) { return strcasecmp(name.c_str(), want) == 0; };
  std::string* field = is("TITLE")         ? &tags.title
                       : is("ARTIST")      ? &tags.artist
                       : is("ALBUM")       ? &tags.album
                       : is("TRACKNUMBER") ? &tags.track
                                           : nullptr;
  if (!field || value.empty()) return;
  if (field->empty()) {
    *field = value;
  } else if (field == &tags.artist) {
    *field += ", " + value;
  }
}

MusicTags FlacTags(const std::string& path) {
  MusicTags tags;
  FLAC__StreamMetadata* block = nullptr;
  if (!FLAC__metadata_get_tags(path.c_str(), &block)) return tags;
  const FLAC__StreamMetadata_VorbisComment& vc = block->data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < vc.num_comments; ++i)
    TakeComment(reinterpret_cast<const char*>(vc.comments[i].entry), vc.comments[i].length, tags);
  FLAC__metadata_object_delete(block);
  return tags;
}

MusicTags OggTags(const std::string& path) {
  MusicTags tags;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return tags;
  if (const vorbis_comment* vc = ov_comment(&vf, -1)) {
    for (int i = 0; i < vc->comments; ++i)
      TakeComment(vc->user_comments[i], static_cast<size_t>(vc->comment_lengths[i]), tags);
  }
  ov_clear(&vf);
  return tags;
}

MusicTags OpusTagsOf(const std::string& path) {
  MusicTags tags;
  OggOpusFile* of = op_open_file(path.c_str(), nullptr);
  if (!of) return tags;
  if (const OpusTags* t = op_tags(of, -1)) {
    for (int i = 0; i < t->comments; ++i) TakeComment(t->user_comments[i], static_cast<size_t>(t->comment_lengths[i]), tags);
  }
  op_free(of);
  return tags;
}

// An ID3v1 field: Latin-1, padded with zeros or spaces.
std::string Latin1Field(const char* field, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && field[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Id3v2Text(const mpg123_string* s) { return s && s->p && s->fill > 1 ? std::string(s->p, s->fill - 1) : ""; }

// ID3v2 (libmpg123 gives its text as UTF-8), else ID3v1.
MusicTags Mp3Tags(const std::string& path) {
  MusicTags tags;
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  if (!mh) return tags;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_param(mh, MPG123_VERBOSE, 0, 0.0);  // its default verbosity prints notes even when quiet
  long rate = 0;
  int channels = 0, encoding = 0;
  mpg123_id3v1* v1 = nullptr;
  mpg123_id3v2* v2 = nullptr;
  if (mpg123_open(mh, path.c_str()) == MPG123_OK && mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK &&
      mpg123_id3(mh, &v1, &v2) == MPG123_OK) {
    if (v2) {
      tags.title = Id3v2Text(v2->title);
      tags.artist = Id3v2Text(v2->artist);
      tags.album = Id3v2Text(v2->album);
    }
    if (v1) {
      if (tags.title.empty()) tags.title = Latin1Field(v1->title, sizeof v1->title);
      if (tags.artist.empty()) tags.artist = Latin1Field(v1->artist, sizeof v1->artist);
      if (tags.album.empty()) tags.album = Latin1Field(v1->album, sizeof v1->album);
    }
  }
  mpg123_close(mh);
  mpg123_delete(mh);
  return tags;
}

bool IsMpegAudio(const std::string& path) {
  MvStreamPtr stream(OpenFileStream(path));
  return stream && MpegAudioProbe::FirstFrame(*stream).has_value();
}
// APEv2 items (names are case-insensitive to libwavpack).
MusicTags WavPackTags(const std::string& path) {
  MusicTags tags;
  char error[80] = {};
  WavpackContext* wpc = WavpackOpenFileInput(path.c_str(), error, OPEN_TAGS, 0);
  if (!wpc) return tags;
  const auto item = [wpc](const char* name) {
    const int size = WavpackGetTagItem(wpc, name, nullptr, 0);
    if (size <= 0) return std::string();
    std::string value(static_cast<size_t>(size) + 1, '\0');
    WavpackGetTagItem(wpc, name, value.data(), size + 1);
    value.resize(std::strlen(value.c_str()));
    return value;
  };
  tags.title = item("Title");
  tags.artist = item("Artist");
  tags.album = item("Album");
  tags.track = item("Track");
  WavpackCloseFile(wpc);
  return tags;
}

// The text chunks of WAV (LIST INFO), AIFF, Wave64 and CAF files as libsndfile reads them.
MusicTags SndfileTags(const std::string& path) {
  MusicTags tags;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return tags;
  const auto text = [file](int which) {
    const char* s = sf_get_string(file, which);
    return std::string(s ? s : "");
  };
  tags.title = text(SF_STR_TITLE);
  tags.artist = text(SF_STR_ARTIST);
  tags.album = text(SF_STR_ALBUM);
  tags.track = text(SF_STR_TRACKNUMBER);
  sf_close(file);
  return tags;
}

bool Is(const char* magic, const char* tag) { return std::memcmp(magic, tag, 4) == 0; }

std::string TakeString(const char* s) {
  std::string out = s ? s : "";
  openmpt_free_string(s);
  return out;
}

MusicTags ModuleTags(const std::vector<char>& data) {
  MusicTags tags;
  openmpt_module* module = openmpt_module_create_from_memory2(data.data(), data.size(), &openmpt_log_func_silent,
                                                              nullptr, &openmpt_error_func_ignore, nullptr, nullptr,
                                                              nullptr, nullptr);
  if (!module) return tags;
  tags.title = TakeString(openmpt_module_get_metadata(module, "title"));
  tags.artist = TakeString(openmpt_module_get_metadata(module, "artist"));
  openmpt_module_destroy(module);
  return tags;
}

}  // namespace

MusicTags ReadMusicTags(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  char magic[4] = {};
  in.read(magic, sizeof magic);
  if (in.gcount() == 4 && std::memcmp(magic, "fLaC", 4) == 0) return FlacTags(path);
  if (in.gcount() == 4 && std::memcmp(magic, "OggS", 4) == 0) {
    MusicTags tags = OggTags(path);
    return tags.title.empty() && tags.artist.empty() && tags.album.empty() ? OpusTagsOf(path) : tags;
  }
  if (in.gcount() == 4 && Is(magic, "wvpk")) return WavPackTags(path);
  if (in.gcount() == 4 && (Is(magic, "RIFF") || Is(magic, "RF64") || Is(magic, "FORM") || Is(magic, "riff") ||
                           Is(magic, "caff")))
    return SndfileTags(path);
  if (IsMpegAudio(path)) return Mp3Tags(path);
  if (MusicTags tags; ReadFfmpegTags(path, &tags)) return tags;  // before modules, as the rows are
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxModuleBytes) return {};
  std::vector<char> data(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(data.data(), size)) return {};
  const int probe = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, data.data(), data.size(),
                                              static_cast<uint64_t>(size), &openmpt_log_func_silent, nullptr,
                                              &openmpt_error_func_ignore, nullptr, nullptr, nullptr);
  if (probe == OPENMPT_PROBE_FILE_HEADER_RESULT_FAILURE || probe == OPENMPT_PROBE_FILE_HEADER_RESULT_ERROR) return {};
  return ModuleTags(data);
}
