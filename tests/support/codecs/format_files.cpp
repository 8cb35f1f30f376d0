#include "support/codecs/format_files.h"

#include "support/codecs/ffmpeg_fixture.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/module_writer.h"
#include "support/wav_writer.h"

std::vector<uint8_t> MakeFormatFile(FormatKind kind, int seconds) {
  const int64_t frames = int64_t{44100} * seconds;
  switch (kind) {
    case FormatKind::kWav:
      return MakeWav(WavLayout{}, Pcm16(TestPattern16(frames, 2)));
    case FormatKind::kFlac: {
      FlacEncoding spec;
      spec.frames = frames;
      return EncodeFlac(spec);
    }
    case FormatKind::kOgg: {
      VorbisEncoding spec;
      spec.frames = frames;
      return EncodeVorbis(spec);
    }
    case FormatKind::kModule:
      return MakeXm(SimpleSong(seconds, 64, 1, 160));  // one second per order
    case FormatKind::kM4a:
      return EncodeWithFfmpeg(TestPattern16(frames, 2), 2, 44100, 16, "aac -b:a 128k", ".m4a");
  }
  return {};
}
