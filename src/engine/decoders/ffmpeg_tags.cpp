#include "engine/decoders/ffmpeg_tags.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <memory>

#include "engine/decoders/ffmpeg_input.h"
#include "engine/decoders/mv_stream.h"

namespace {

// The container's value, else the audio stream's (Matroska and Ogg keep tags per stream).
std::string Tag(const AVFormatContext& format, const AVStream& stream, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(format.metadata, key, nullptr, 0);
  if (!e) e = av_dict_get(stream.metadata, key, nullptr, 0);
  return e && e->value ? e->value : "";
}

}  // namespace

bool ReadFfmpegTags(const std::string& path, MusicTags* tags) {
  MvStreamPtr stream(OpenFileStream(path));
  if (!stream) return false;
  std::string why;
  const std::unique_ptr<FfmpegInput> input = FfmpegInput::Open(stream.get(), &why);
  if (!input) return false;
  const AVFormatContext& format = *input->format();
  const AVStream& audio = *format.streams[input->audioStream()];
  // libavformat gives every container's tags the same generic keys.
  tags->title = Tag(format, audio, "title");
  tags->artist = Tag(format, audio, "artist");
  if (tags->artist.empty()) tags->artist = Tag(format, audio, "album_artist");
  tags->album = Tag(format, audio, "album");
  tags->track = Tag(format, audio, "track");
  return true;
}
