// The libsndfile and WavPack loader types in the loader registry, the WavPack correction file
// found beside a path, and the module loader handing a song to libopenmpt.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"
#include "platform/memory_bank.h"
#include "support/codecs/sndfile_fixture.h"
#include "support/codecs/wavpack_fixture.h"
#include "support/module_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

const char* const kWavLabel = "Waveform audio \".wav\"";
const char* const kSndfileLabel = "AIFF, Wave64 and CAF \".aif,.aiff,.aifc,.w64,.caf\"";
const char* const kOggLabel = "OggVorbis \".ogg\"";
const char* const kWavPackLabel = "WavPack \".wv\"";
const char* const kModuleLabel = "Tracker modules \".mod,.xm,.it,.s3m\"";

int IndexOf(const std::string& name) {
  const auto& list = MvLoader::List();
  const auto it = std::find_if(list.begin(), list.end(), [&](const MvLoader& l) { return l.Name == name; });
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TEST(SndfileWavPackLoaders, RegisteredOnceInTheirPlaces) {
  MvEngineInit();
  // libsndfile right after our WAV reader, which keeps the files it plays; WavPack before the
  // module readers, which claim almost anything.
  EXPECT_EQ(IndexOf(kSndfileLabel), IndexOf(kWavLabel) + 1);
  EXPECT_LT(IndexOf(kSndfileLabel), IndexOf(kOggLabel));
  EXPECT_GT(IndexOf(kWavPackLabel), 0);
  EXPECT_LT(IndexOf(kWavPackLabel), IndexOf(kModuleLabel));
  const std::string filter = MusicFileFilter(0, 0);
  EXPECT_NE(filter.find(std::string(kSndfileLabel) + ":aif,aiff,aifc,w64,caf"), std::string::npos) << filter;
  EXPECT_NE(filter.find(std::string(kWavPackLabel) + ":wv"), std::string::npos) << filter;
}

SndfileEncoding Sndfile(int format, int channels = 2) {
  SndfileEncoding e;
  e.format = format;
  e.channels = channels;
  e.sampleRate = 8000;
  e.frames = 4000;
  return e;
}

// The content decides, whatever the name: our WAV reader keeps plain PCM, libsndfile takes the
// WAV codecs it refuses and the other containers, libwavpack takes WavPack.
TEST(SndfileWavPackLoaders, ContentDecidesTheLoader) {
  MvEngineInit();
  WavPackEncoding wv;
  wv.frames = 4000;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* loader;
    const char* decoder;
    const char* codec;
  } cases[] = {
      {"pcm.aiff", EncodeSndfile(Sndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16)), kWavLabel, "built-in WAV reader", "PCM"},
      {"phone.wav", EncodeSndfile(Sndfile(SF_FORMAT_WAV | SF_FORMAT_ALAW, 1)), kSndfileLabel, "libsndfile", "A-law"},
      {"machine.wav", EncodeSndfile(Sndfile(SF_FORMAT_WAV | SF_FORMAT_ULAW, 1)), kSndfileLabel, "libsndfile", "µ-law"},
      {"adpcm.wav", EncodeSndfile(Sndfile(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM)), kSndfileLabel, "libsndfile",
       "IMA ADPCM"},
      {"big.wav", EncodeSndfile(Sndfile(SF_FORMAT_W64 | SF_FORMAT_PCM_24)), kSndfileLabel, "libsndfile", "PCM"},
      {"mac.wav", EncodeSndfile(Sndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16)), kSndfileLabel, "libsndfile", "PCM"},
      {"core.ogg", EncodeSndfile(Sndfile(SF_FORMAT_CAF | SF_FORMAT_ALAW)), kSndfileLabel, "libsndfile", "A-law"},
      {"pack.mod", EncodeWavPack(wv).wv, kWavPackLabel, "libwavpack", "WavPack"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(WriteFile(path, c.bytes));
    std::string why;
    TMusicPtr music = LoadMusic(path, &why);
    ASSERT_TRUE(music) << why;
    EXPECT_EQ(music->FormatName, c.loader);
    EXPECT_STREQ(music->DecoderName(), c.decoder);
    EXPECT_EQ(music->Stored().codec, c.codec);
    // (ADPCM ends with a whole coded block: a few frames more.)
    EXPECT_GE(music->GetLength(kUnitFrames), 4000);
    EXPECT_LT(music->GetLength(kUnitFrames), 4000 + 1024);
  }
}

std::vector<uint8_t> Drain(TMusic& music) {
  std::vector<uint8_t> out, buf(4099);
  music.SetStatus(1);
  for (;;) {
    const int32_t got = music.FillBuffer(buf.data(), static_cast<int32_t>(buf.size()));
    out.insert(out.end(), buf.begin(), buf.begin() + std::max(got, 0));
    if (got < static_cast<int32_t>(buf.size())) return out;
  }
}

// A hybrid .wv loaded from a path plays lossless when its .wvc lies beside it (the same name
// with "c" added); alone, or from a memory bank, it plays its lossy part.
TEST(SndfileWavPackLoaders, CorrectionFileBesideTheWvMakesItLossless) {
  MvEngineInit();
  WavPackEncoding e;
  e.hybrid = true;
  e.frames = 20000;
  const WavPackFile file = EncodeWavPack(e);
  const std::vector<int32_t> samples = WavPackTestSignal(e);
  std::vector<uint8_t> lossless(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    lossless[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    lossless[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("song.wv"), file.wv));
  ASSERT_TRUE(WriteFile(dir.File("song.wvc"), file.wvc));
  ASSERT_TRUE(WriteFile(dir.File("alone.wv"), file.wv));
  ASSERT_TRUE(WriteFile(dir.File("LOUD.WV"), file.wv));
  ASSERT_TRUE(WriteFile(dir.File("LOUD.WVC"), file.wvc));

  TMusicPtr corrected = LoadMusic(dir.File("song.wv"));
  ASSERT_TRUE(corrected);
  EXPECT_EQ(corrected->Stored().codec, "WavPack hybrid with correction");
  EXPECT_EQ(Drain(*corrected), lossless);
  TMusicPtr upper = LoadMusic(dir.File("LOUD.WV"));
  ASSERT_TRUE(upper);
  EXPECT_EQ(Drain(*upper), lossless);

  TMusicPtr alone = LoadMusic(dir.File("alone.wv"));
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->Stored().codec, "WavPack hybrid");
  const std::vector<uint8_t> lossy = Drain(*alone);
  EXPECT_EQ(lossy.size(), lossless.size());
  EXPECT_NE(lossy, lossless);

  TMusicPtr banked = LoadMusic(std::make_shared<MemoryBank>(file.wv));
  ASSERT_TRUE(banked);
  EXPECT_EQ(Drain(*banked), lossy);
}

// A module whose DUMB song differs from libopenmpt's loads under the module loader's name and
// plays through libopenmpt; one they agree on plays through DUMB.
TEST(SndfileWavPackLoaders, ModuleLoaderHandsDisagreeingSongsToLibopenmpt) {
  MvEngineInit();
  ModuleSong agreed = SimpleSong(3, 64, 6, 125);
  ModuleSong loop = agreed;  // the loop's start set in the pattern before: DUMB ends at 11 s
  loop.events.push_back({0, 60, 1, -1, 0, ModuleEffect::kPatternLoop, 0});
  loop.events.push_back({1, 20, 1, -1, 0, ModuleEffect::kPatternLoop, 2});
  const std::pair<std::vector<uint8_t>, const char*> cases[] = {{MakeMod(agreed), "DUMB"},
                                                                 {MakeMod(loop), "libopenmpt"}};
  for (const auto& [bytes, decoder] : cases) {
    SCOPED_TRACE(decoder);
    std::string why;
    TMusicPtr music = LoadMusic(std::make_shared<MemoryBank>(bytes), &why);
    ASSERT_TRUE(music) << why;
    EXPECT_EQ(music->FormatName, kModuleLabel);
    EXPECT_STREQ(music->DecoderName(), decoder);
    EXPECT_EQ(music->Stored().codec, "MOD");
  }
}

}  // namespace
