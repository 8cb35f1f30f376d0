// mvplayer --info FILE: what the file holds, as the loader registry reads it, and the PCM the
// player makes of it; for a playlist or cue sheet, the entries it names (and for a FLAC with a
// cue sheet inside, its tracks after the file's own lines).
#include <cstdio>

#include "app/commands.h"
#include "app/open_music_file.h"
#include "app/playlist_reader.h"
#include "app/queue_builder.h"
#include "engine/frontend/music_file_tags.h"

namespace {

// "44100 Hz, 2 channels, 16-bit": the PCM the source delivers to the mixer.
std::string OutputFormat(TMusic& music) {
  const int32_t channels = music.GetChannels();
  const int32_t bits = music.GetBits();
  // The decoders deliver 8 and 16-bit integers or 32-bit float.
  const std::string sample = bits == 32 ? "32-bit float" : std::to_string(bits) + "-bit";
  return std::to_string(music.GetSampleRate()) + " Hz, " + std::to_string(channels) +
         (channels == 1 ? " channel, " : " channels, ") + sample;
}

void PrintTag(const char* label, const std::string& value) {
  if (!value.empty()) std::printf("%-13s%s\n", label, value.c_str());
}

// One line a queue entry ("  2. Performer - Title"), then its file and, for a cue sheet's
// track, its range in the file's frames.
void PrintEntries(const PlaylistExpansion& list, const char* label) {
  std::printf("%-13s%zu\n", label, list.entries.size());
  for (size_t i = 0; i < list.entries.size(); ++i) {
    const QueueEntry& e = list.entries[i];
    std::string shown = e.performer.empty() ? e.title : e.performer + " - " + e.title;
    if (shown.empty()) shown = e.path;
    std::printf("%4zu. %s\n", i + 1, shown.c_str());
    if (!e.IsRange()) {
      if (shown != e.path) std::printf("      %s\n", e.path.c_str());
    } else if (e.endFrame >= 0) {
      std::printf("      %s, frames %lld to %lld\n", e.path.c_str(), static_cast<long long>(e.startFrame),
                  static_cast<long long>(e.endFrame));
    } else {
      std::printf("      %s, frames %lld to the end\n", e.path.c_str(), static_cast<long long>(e.startFrame));
    }
  }
  if (!list.leftOut.empty()) std::printf("left out:    %s\n", LeftOutMessage(list.leftOut).c_str());
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    std::fprintf(stderr, "mvplayer: --info takes one FILE: '%s' is one too many\n", args[1].c_str());
    return 2;
  }
  if (args.empty() || (args[0].size() > 1 && args[0][0] == '-')) {
    std::fputs("mvplayer: usage: mvplayer --info FILE\n", stderr);
    return 2;
  }
  const std::string& path = args[0];
  const PlaylistExpansion list = ExpandPlaylist(path);
  if (list.isList && list.kind != PlaylistKind::kNone) {
    if (!list.refused.empty()) {
      std::fprintf(stderr, "mvplayer: cannot open %s: %s\n", path.c_str(), list.refused.c_str());
      return 2;
    }
    std::printf("playlist:    %s\n", PlaylistKindName(list.kind));
    PrintEntries(list, "entries:");
    return 0;
  }
  std::string why;
  TMusicPtr music = OpenMusicFile(path, &why);
  if (!music) {
    std::fprintf(stderr, "mvplayer: cannot open %s: %s\n", path.c_str(), why.c_str());
    return 2;
  }
  const StoredFormat stored = music->Stored();
  std::printf("format:      %s\n", music->FormatName.c_str());
  if (*music->DecoderName()) std::printf("decoder:     %s\n", music->DecoderName());
  if (!stored.codec.empty()) std::printf("codec:       %s\n", stored.codec.c_str());
  // The file's own rate, channels and depth; a codec without a depth (lossy, modules) has no
  // bits line.
  std::printf("sample rate: %d Hz\n", stored.sampleRateHz > 0 ? stored.sampleRateHz : music->GetSampleRate());
  std::printf("channels:    %d\n", stored.channels > 0 ? stored.channels : music->GetChannels());
  if (stored.bits > 0) std::printf("bits:        %d\n", stored.bits);
  std::printf("length:      %lld frames\n", static_cast<long long>(music->GetLength(kUnitFrames)));
  std::printf("duration:    %lld ms\n", static_cast<long long>(music->GetLength(kUnitMilliseconds)));
  std::printf("seekable:    %s\n", music->IsSeekable() ? "yes" : "no");
  const MusicTags tags = MusicFileTags(path);
  PrintTag("title:", tags.title);
  PrintTag("artist:", tags.artist);
  PrintTag("album:", tags.album);
  PrintTag("track:", tags.track);
  std::printf("output:      %s\n", OutputFormat(*music).c_str());
  if (list.isList) PrintEntries(list, "cue tracks:");
  return 0;
}
