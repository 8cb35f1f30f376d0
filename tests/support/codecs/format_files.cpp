/*
 * Builds one in-memory file per FormatKind by sending each kind to its own fixture encoder, mostly
 * with default settings and only the length set. Lengths are frames at 44.1 kHz, so seconds = 3
 * becomes 132300 frames. Opus instead counts frames at 48 kHz, and modules take the song length in
 * seconds.
 */
#include "support/codecs/format_files.h"

#include <sndfile.h>

#include "support/codecs/ffmpeg_fixture.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/opus_fixture.h"
#include "support/codecs/sndfile_fixture.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/codecs/wavpack_fixture.h"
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
    case FormatKind::kAiff: {
      SndfileEncoding spec;
      spec.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
      spec.frames = frames;
      return EncodeSndfile(spec);
    }
    case FormatKind::kOgg: {
      VorbisEncoding spec;
      spec.frames = frames;
      return EncodeVorbis(spec);
    }
    case FormatKind::kOpus: {
      OpusEncoding spec;
      // An Opus link counts frames at its input rate, which defaults to 48000, so 2 seconds
      // becomes 96000 frames rather than 88200.
      spec.links[0].frames = int64_t{48000} * seconds;
      return EncodeOpus(spec);
    }
    case FormatKind::kWavPack: {
      WavPackEncoding spec;
      spec.frames = frames;
      return EncodeWavPack(spec).wv;
    }
    case FormatKind::kMp3: {
      Mp3Encoding spec;
      spec.frames = frames;
      return EncodeMp3(spec);
    }
    case FormatKind::kM4a:
      return EncodeWithFfmpeg(TestPattern16(frames, 2), 2, 44100, 16, "aac -b:a 128k", ".m4a");
    case FormatKind::kModule:
      return MakeXm(SimpleSong(seconds, 64, 1, 160));  // one second per order
    case FormatKind::kOtherModule:
      return Make669(SimpleSong(seconds, 64, 1, 160));
  }
  // Only a value outside the enum reaches this line, and the caller then gets an empty vector, the
  // same result a failed encoder gives.
  return {};
}
