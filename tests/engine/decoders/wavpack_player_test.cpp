// WavPack against the reference decoder: what WavPackPlayer delivers is what `wvunpack` writes,
// bit for bit (read back through our WAV reader, which delivers the same format), for lossless
// files of each width and for a hybrid file with and without its correction file. And the
// correction file makes the hybrid decode lossless, while the lossy part alone is not.
#include "engine/decoders/wavpack_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/decoders/mv_stream.h"
#include "engine/decoders/wav_player.h"
#include "source_drain.h"
#include "support/codecs/wavpack_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

bool WvunpackInstalled() { return std::system("command -v wvunpack >/dev/null 2>&1") == 0; }

std::vector<uint8_t> DecodeFile(const std::string& path, bool wav, const std::string& correction = "") {
  IMvStream* stream = OpenFileStream(path);
  if (!stream) return {};
  SourceRef source = wav ? SourceRef(LoadWav(stream))
                         : SourceRef(LoadWavPack(stream, nullptr,
                                                 MvStreamPtr(correction.empty() ? nullptr : OpenFileStream(correction))));
  if (!source) {
    FreeStream(stream);
    return {};
  }
  return Drain(*source);
}

struct Case {
  const char* name;
  int channels;
  int bytes;
  bool isFloat;
  bool hybrid;
  bool withCorrection;
};

class AgainstWvunpack : public testing::TestWithParam<Case> {};

TEST_P(AgainstWvunpack, DeliversWhatWvunpackWrites) {
  if (!WvunpackInstalled()) GTEST_SKIP() << "wvunpack is not installed (Debian package wavpack)";
  const Case& c = GetParam();
  WavPackEncoding e;
  e.channels = c.channels;
  e.bytesPerSample = c.bytes;
  e.isFloat = c.isFloat;
  e.hybrid = c.hybrid;
  e.frames = 30011;
  e.blockFrames = 4410;
  const WavPackFile file = EncodeWavPack(e);
  ASSERT_FALSE(file.wv.empty());
  TempDir dir;
  const std::string wv = dir.File("song.wv");
  ASSERT_TRUE(WriteFile(wv, file.wv));
  // wvunpack uses the correction file that lies beside the .wv.
  if (c.withCorrection) {
    ASSERT_TRUE(WriteFile(dir.File("song.wvc"), file.wvc));
  }
  const std::string out = dir.File("song.wav");
  const std::string command = "wvunpack -q -y '" + wv + "' -o '" + out + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const std::vector<uint8_t> reference = DecodeFile(out, true);
  const std::vector<uint8_t> ours = DecodeFile(wv, false, c.withCorrection ? dir.File("song.wvc") : "");
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(ours.size(), reference.size());
  EXPECT_EQ(FirstDifference(ours, reference), -1);
}

const Case kCases[] = {
    {"s16_stereo", 2, 2, false, false, false}, {"u8_mono", 1, 1, false, false, false},
    {"s24_stereo", 2, 3, false, false, false}, {"s32_mono", 1, 4, false, false, false},
    {"float_stereo", 2, 4, true, false, false}, {"s16_6ch", 6, 2, false, false, false},
    {"hybrid_s16_stereo", 2, 2, false, true, false}, {"hybrid_s16_stereo_corrected", 2, 2, false, true, true},
    {"hybrid_s24_mono_corrected", 1, 3, false, true, true},
};

INSTANTIATE_TEST_SUITE_P(WavPack, AgainstWvunpack, testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// With its correction file a hybrid file decodes to the very samples encoded; alone it does
// not, and a correction file that belongs to another file is left unused.
TEST(WavPackPlayer, CorrectionFileMakesTheHybridDecodeLossless) {
  WavPackEncoding e;
  e.hybrid = true;
  e.frames = 20011;
  const WavPackFile file = EncodeWavPack(e);
  WavPackEncoding other = e;
  other.seed = 9;
  const WavPackFile stranger = EncodeWavPack(other);
  const std::vector<int32_t> samples = WavPackTestSignal(e);
  const std::vector<uint8_t> signal = AsBytes(std::vector<int16_t>(samples.begin(), samples.end()));
  const auto decode = [&](const std::vector<uint8_t>* wvc, bool* corrected) {
    IMvStream* s = OpenMemoryStream(file.wv.data(), static_cast<int64_t>(file.wv.size()));
    MvStreamPtr c(wvc ? OpenMemoryStream(wvc->data(), static_cast<int64_t>(wvc->size())) : nullptr);
    MvRef<WavPackPlayer> p = LoadWavPack(s, nullptr, std::move(c));
    EXPECT_TRUE(p);
    if (!p) return std::vector<uint8_t>();
    *corrected = p->corrected();
    return Drain(*p);
  };
  bool corrected = false;
  EXPECT_EQ(FirstDifference(decode(&file.wvc, &corrected), signal), -1);
  EXPECT_TRUE(corrected);
  const std::vector<uint8_t> lossy = decode(nullptr, &corrected);
  EXPECT_FALSE(corrected);
  EXPECT_EQ(lossy.size(), signal.size());
  EXPECT_NE(lossy, signal);
  // Not its own correction file: the lossy part plays, unharmed.
  EXPECT_EQ(decode(&stranger.wvc, &corrected), lossy);
  EXPECT_FALSE(corrected);
}

// A correction file cut short: the blocks it still corrects play lossless, then the source
// stops and says the file is damaged; it never plays on lossy to the end as if it were whole.
TEST(WavPackPlayer, ACorrectionFileCutShortIsReportedNotPlayedOnLossy) {
  WavPackEncoding e;
  e.hybrid = true;
  e.frames = 44100 * 2;
  e.blockFrames = 4410;
  const WavPackFile file = EncodeWavPack(e);
  ASSERT_FALSE(file.wvc.empty());
  const std::vector<int32_t> samples = WavPackTestSignal(e);
  const std::vector<uint8_t> signal = AsBytes(std::vector<int16_t>(samples.begin(), samples.end()));
  const std::vector<uint8_t> cut(file.wvc.begin(), file.wvc.begin() + static_cast<long>(file.wvc.size() / 2));
  IMvStream* s = OpenMemoryStream(file.wv.data(), static_cast<int64_t>(file.wv.size()));
  MvRef<WavPackPlayer> p = LoadWavPack(s, nullptr, MvStreamPtr(OpenMemoryStream(cut.data(), static_cast<int64_t>(cut.size()))));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->corrected());
  const std::vector<uint8_t> got = Drain(*p);
  EXPECT_STREQ(p->fault.load(), kFaultDamaged);
  EXPECT_LT(got.size(), signal.size());
  EXPECT_GT(got.size(), signal.size() / 4);
  // Lossless up to the block whose correction was cut in two (that one is not told apart).
  const int64_t whole = static_cast<int64_t>(got.size()) - int64_t{e.blockFrames} * 2 * 2;
  EXPECT_EQ(FirstDifference(Slice(got, 0, whole), Slice(signal, 0, whole)), -1) << "lossless up to the loss";
}

}  // namespace
