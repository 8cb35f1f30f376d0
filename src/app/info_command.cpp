// mvplayer --info [--verify] FILE: what the file holds, as the loader registry reads it, and
// the PCM the player makes of it; with --verify, the whole file decoded and checked against
// the checksum it stores. For a playlist or cue sheet, the entries it names (and for a FLAC with
// a cue sheet inside, its tracks after the file's own lines).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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

// "44100 Hz, then 48000 Hz": one value per part, a value repeated by the next part said once.
std::string PartList(const std::vector<int32_t>& values, const char* unit) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0 && values[i] == values[i - 1]) continue;
    text += (text.empty() ? "" : ", then ") + std::to_string(values[i]) + unit;
  }
  return text;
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

// "-6.50 dB (peak 0.988)"; "" without a gain.
std::string GainText(double gainDb, double peak) {
  if (std::isnan(gainDb)) return "";
  char text[64];
  if (std::isnan(peak)) std::snprintf(text, sizeof text, "%+.2f dB", gainDb);
  else std::snprintf(text, sizeof text, "%+.2f dB (peak %.6f)", gainDb, peak);
  return text;
}

// Decodes the whole music and answers its verdict, printed; the exit code: 0 the audio matches
// or the file stores no checksum, 1 it does not match or could not be decoded to its end.
int Verify(TMusic& music) {
  music.SetLoopMode(0);
  std::vector<uint8_t> block(64 * 1024);
  while (music.GetStatus() != 0 && music.FillBuffer(block.data(), static_cast<int32_t>(block.size())) > 0) {
  }
  switch (music.Verdict()) {
    case ChecksumVerdict::kMatches:
      std::puts("checksum:    verified: the decoded audio matches its MD5");
      return 0;
    case ChecksumVerdict::kDiffers:
      std::puts("checksum:    the decoded audio does not match its checksum");
      return 1;
    case ChecksumVerdict::kNone:
      std::puts("checksum:    none stored (nothing to verify)");
      return 0;
    case ChecksumVerdict::kChecking:
    case ChecksumVerdict::kNotChecked:
      break;
  }
  std::puts("checksum:    not verified: the decode did not reach the end");
  return 1;
}

}  // namespace

int RunInfo(const std::vector<std::string>& given) {
  std::vector<std::string> args;
  bool verify = false;
  for (const std::string& a : given) {
    if (a == "--verify") verify = true;
    else args.push_back(a);
  }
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
  std::printf("format:      %s\n", stored.container.empty() ? music->FormatName.c_str() : stored.container.c_str());
  if (*music->DecoderName()) std::printf("decoder:     %s\n", music->DecoderName());
  if (!stored.codec.empty()) std::printf("codec:       %s\n", stored.codec.c_str());
  // The file's own rate, channels and depth; a codec without a depth (lossy, modules) has no
  // bits line.
  // A file whose rate or channels change part-way: each part's, in order.
  if (!stored.partRatesHz.empty()) {
    std::printf("sample rate: %s\n", PartList(stored.partRatesHz, " Hz").c_str());
    std::printf("channels:    %s\n", PartList(stored.partChannels, "").c_str());
  } else {
    std::printf("sample rate: %d Hz\n", stored.sampleRateHz > 0 ? stored.sampleRateHz : music->GetSampleRate());
    std::printf("channels:    %d\n", stored.channels > 0 ? stored.channels : music->GetChannels());
  }
  if (stored.bits > 0) std::printf("bits:        %d\n", stored.bits);
  std::printf("length:      %lld frames\n", static_cast<long long>(music->GetLength(kUnitFrames)));
  std::printf("duration:    %lld ms\n", static_cast<long long>(music->GetLength(kUnitMilliseconds)));
  // A module's songs, which play one after the other (the duration is their sum).
  if (!stored.subsongs.empty()) std::printf("subsongs:    %zu, played in order\n", stored.subsongs.size());
  for (size_t i = 0; i < stored.subsongs.size(); ++i) {
    const std::string label = "subsong " + std::to_string(i + 1) + ":";
    std::printf("%-13s%lld ms%s%s\n", label.c_str(), static_cast<long long>(stored.subsongs[i].milliseconds),
                stored.subsongs[i].name.empty() ? "" : "  ", stored.subsongs[i].name.c_str());
  }
  std::printf("seekable:    %s\n", music->IsSeekable() ? "yes" : "no");
  // The tags the decoder that plays the file read from it.
  const MusicTags tags = music->Tags();
  PrintTag("title:", tags.title);
  PrintTag("artist:", tags.artist);
  PrintTag("album:", tags.album);
  PrintTag("track:", tags.track);
  PrintTag("disc:", tags.disc);
  PrintTag("track gain:", GainText(tags.gain.trackGainDb, tags.gain.trackPeak));
  PrintTag("album gain:", GainText(tags.gain.albumGainDb, tags.gain.albumPeak));
  std::printf("output:      %s\n", OutputFormat(*music).c_str());
  if (list.isList) PrintEntries(list, "cue tracks:");
  return verify ? Verify(*music) : 0;
}
