/*
 * Copies libavformat's metadata into MusicTags: every container entry, then the audio stream's
 * entries only for fields the container left empty, then album_artist as the artist when none was
 * found, with Finish last.
 */
#include "engine/decoders/ffmpeg_tags.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "engine/decoders/ffmpeg_input.h"

namespace {

void TakeAll(const AVDictionary* metadata, MusicTags& tags) {
  const AVDictionaryEntry* e = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // steps through them in order until null.
  while ((e = av_dict_get(metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (!e->key || !e->value) continue;
    // libavformat's generic names: "track" and "disc" carry "n/N"; an album artist stands in
    // for a missing artist only.
    if (std::string_view(e->key) == "album_artist") continue;
    tags.Take(e->key, e->value);
  }
}

}  // namespace

MusicTags FfmpegTags(const FfmpegInput& input) {
  const AVFormatContext& format = *input.format();
  const AVStream& audio = *format.streams[input.audioStream()];
  MusicTags tags;
  TakeAll(format.metadata, tags);
  MusicTags streamTags;
  TakeAll(audio.metadata, streamTags);
  tags.FillFrom(streamTags);
  if (tags.artist.empty()) {
    if (const AVDictionaryEntry* e = av_dict_get(format.metadata, "album_artist", nullptr, 0); e && e->value)
      tags.artist = e->value;
  }
  tags.Finish();
  return tags;
}
