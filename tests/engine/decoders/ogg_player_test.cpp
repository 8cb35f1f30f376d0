// OggPlayer beyond the decoder contract (decoder_contract_test.cpp): its diagnostic lines, what
// its Seek answers (0, or the library's error with nothing moved), the length of a file cut
// short, and chained files whose links change rate or channels (parts in their own formats).
#include "engine/decoders/ogg_player.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <string>
#include <vector>

#include "engine/decoders/downmix.h"

#include "engine/core/debug_log.h"
#include "source_drain.h"
#include "support/codecs/vorbis_fixture.h"

namespace {

// 60001 frames of stereo, delivered as ov_read's 16-bit samples.
struct Stereo16 {
  std::vector<uint8_t> file;
  std::vector<uint8_t> expected;
};

const Stereo16& Fixture() {
  static const Stereo16 fixture = [] {
    VorbisEncoding encoding;
    encoding.frames = 60001;
    encoding.tags = {"TITLE=Test tone"};
    Stereo16 f;
    f.file = EncodeVorbis(encoding);
    f.expected = AsBytes(DecodeVorbisReference(f.file).samples);
    return f;
  }();
  return fixture;
}

SourceRef Load(const std::vector<uint8_t>& bytes) {
  return SourceRef(LoadOgg(OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()))));
}

TEST(OggPlayer, LoaderReportsTheLengthInBytes) {
  const Stereo16& fx = Fixture();
  IMvStream* stream = OpenMemoryStream(fx.file.data(), static_cast<int64_t>(fx.file.size()));
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  MvRef<OggPlayer> p = LoadOgg(stream);
  const std::string log = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  SourceRef player(std::move(p));
  ASSERT_TRUE(player);
  EXPECT_NE(log.find("MvAudio: OGG Loader...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("MvAudio: OGG accepted! samples=240004\nMvAudio: channels=2\nMvAudio: freq=44100\n"),
            std::string::npos)
      << log;
}

// A seek answers the new position and makes the source deliver again, also after it ended;
// milliseconds are not a seek unit of this source (frame 0).
TEST(OggPlayer, ASeekAnswersThePositionAndRestartsTheSource) {
  SourceRef player = Load(Fixture().file);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->Seek(88200, kUnitBytes), 88200);
  EXPECT_EQ(player->GetPosition(kUnitFrames), 22050);
  EXPECT_EQ(player->GetPosition(kUnitBytes), 88200);
  Drain(*player);
  ASSERT_EQ(player->GetStatus(), 0);
  EXPECT_EQ(player->Seek(777, kUnitFrames), 777 * 4);
  EXPECT_EQ(player->GetStatus(), 1);
  Drain(*player);
  EXPECT_EQ(player->Seek(1000, kUnitMilliseconds), 0);
  EXPECT_EQ(player->GetStatus(), 1);
  EXPECT_EQ(player->GetPosition(kUnitBytes), 0);
}

TEST(OggPlayer, AFailedSeekKeepsThePositionAndTheDataAndAnswersThePosition) {
  const Stereo16& fx = Fixture();
  SourceRef player = Load(fx.file);
  ASSERT_TRUE(player);
  const std::vector<uint8_t> head = Drain(*player, 10001 * 4 + 3);
  ASSERT_EQ(FirstDifference(head, Slice(fx.expected, 0, static_cast<int64_t>(head.size()))), -1);
  for (int64_t bad : {int64_t{-5}, player->GetLength(kUnitFrames) + 100000}) {
    SCOPED_TRACE("target " + std::to_string(bad));
    EXPECT_EQ(player->Seek(bad, kUnitFrames), static_cast<int64_t>(head.size()));
    EXPECT_EQ(player->GetPosition(kUnitBytes), static_cast<int64_t>(head.size()));
  }
  const std::vector<uint8_t> rest = Drain(*player);
  EXPECT_EQ(FirstDifference(rest, Slice(fx.expected, static_cast<int64_t>(head.size()),
                                        static_cast<int64_t>(fx.expected.size()))),
            -1);
}

// A file cut short is as long as the library says its pages hold, and plays all of it.
TEST(OggPlayer, ACutFileIsAsLongAsItsPagesHold) {
  const Stereo16& fx = Fixture();
  const int64_t size = static_cast<int64_t>(fx.file.size());
  for (int64_t cut : {size / 4, size / 2 + 17, size - 300}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::vector<uint8_t> bytes = Slice(fx.file, 0, cut);
    SourceRef player = Load(bytes);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->GetLength(kUnitFrames), DecodeVorbisReference(bytes).pcmTotal);
    EXPECT_EQ(static_cast<int64_t>(Drain(*player).size()), player->GetLength(kUnitBytes));
  }
}

// A chained file whose links change rate or channel count: one part per format, each delivered
// as its links decode, at its own rate (mono and stereo as 16-bit, more channels downmixed to
// stereo float); frames and milliseconds count over all the parts.
struct ChainCase {
  const char* name;
  std::vector<VorbisEncoding> links;
};

VorbisEncoding Link(int channels, long rate, int64_t frames) {
  VorbisEncoding e;
  e.channels = channels;
  e.sampleRate = rate;
  e.frames = frames;
  e.seed = static_cast<uint32_t>(frames);
  return e;
}

// What a part delivers: its link's samples as decoded, or downmixed to stereo float.
std::vector<uint8_t> PartBytes(const VorbisLinkPcm& link) {
  if (link.channels <= 2) return AsBytes(link.samples);
  std::vector<float> in(link.samples.size());
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(link.samples[i]) * (1.0f / 32767.0f);
  const int64_t frames = static_cast<int64_t>(in.size()) / link.channels;
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  Downmix::ForVorbisOrder(link.channels).Apply(in.data(), frames, out.data());
  return AsBytes(out);
}

TEST(OggPlayer, LinksOfOtherFormatsArePartsInTheirOwnFormat) {
  const ChainCase cases[] = {
      {"stereo 44.1 kHz, then mono 22.05 kHz", {Link(2, 44100, 30011), Link(1, 22050, 20000)}},
      {"mono, then stereo at one rate", {Link(1, 44100, 12345), Link(2, 44100, 20000)}},
      {"a short link, then 6 channels, then mono, three rates",
       {Link(2, 32000, 900), Link(6, 48000, 9000), Link(1, 8000, 4001)}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file;
    int serial = 300;
    for (VorbisEncoding e : c.links) {
      e.serial = serial++;
      const std::vector<uint8_t> bytes = EncodeVorbis(e);
      file.insert(file.end(), bytes.begin(), bytes.end());
    }
    const VorbisReference ref = DecodeVorbisReference(file);
    ASSERT_EQ(ref.links.size(), c.links.size());
    SourceRef player = Load(file);
    ASSERT_TRUE(player);
    const FormatParts& parts = player->Parts();
    ASSERT_EQ(parts.Count(), c.links.size());
    int64_t totalFrames = 0;
    double totalMs = 0.0;
    for (const VorbisEncoding& e : c.links) {
      totalFrames += e.frames;
      totalMs += static_cast<double>(e.frames) * 1000.0 / static_cast<double>(e.sampleRate);
    }
    EXPECT_EQ(player->GetLength(kUnitFrames), totalFrames);
    EXPECT_NEAR(static_cast<double>(player->GetLength(kUnitMilliseconds)), totalMs, 1.0);

    // Played through: each part as its link decodes, then the next one entered.
    for (size_t k = 0; k < parts.Count(); ++k) {
      SCOPED_TRACE("part " + std::to_string(k));
      const VorbisEncoding& e = c.links[k];
      EXPECT_EQ(player->part.load(), static_cast<int32_t>(k));
      EXPECT_EQ(player->sampleRate.load(), e.sampleRate);
      EXPECT_EQ(player->channels.load(), std::min(e.channels, 2));
      EXPECT_EQ(player->bits.load(), e.channels <= 2 ? 16 : 32);
      const std::vector<uint8_t> want = PartBytes(ref.links[k]);
      EXPECT_EQ(player->GetLength(kUnitBytes), static_cast<int64_t>(want.size()));
      EXPECT_EQ(FirstDifference(Drain(*player), want), -1);
      EXPECT_EQ(player->fault.load(), nullptr);
      const int32_t after = player->partAfter.load();
      if (k + 1 == parts.Count()) {
        EXPECT_EQ(after, -1) << "the last part ends the source";
      } else {
        ASSERT_EQ(after, static_cast<int32_t>(k + 1));
        ASSERT_TRUE(player->EnterPart(after));
        EXPECT_EQ(player->GetStatus(), 1);
      }
    }

    // A seek in whole-source frames lands in its part, in that part's format, sample-exact.
    for (size_t k = parts.Count(); k-- > 0;) {
      SCOPED_TRACE("seek into part " + std::to_string(k));
      const int64_t within = c.links[k].frames / 3;
      const int64_t target = parts[k].startFrame + within;
      player->Seek(target, kUnitFrames);
      EXPECT_EQ(player->part.load(), static_cast<int32_t>(k));
      EXPECT_EQ(player->sampleRate.load(), c.links[k].sampleRate);
      EXPECT_EQ(player->GetPosition(kUnitFrames), target);
      const std::vector<uint8_t> want = PartBytes(ref.links[k]);
      const int64_t frameBytes = player->Pcm().FrameBytes();
      const std::vector<uint8_t> got = Drain(*player, 333 * frameBytes);
      EXPECT_EQ(FirstDifference(got, Slice(want, within * frameBytes, 333 * frameBytes)), -1);
    }
    // By milliseconds too: the middle of the last part.
    const FormatPart& last = parts[parts.Count() - 1];
    const auto lastMs = static_cast<int64_t>(last.startMs + 500.0 * static_cast<double>(last.frames) / last.sampleRateHz);
    player->Seek(lastMs, kUnitMilliseconds);
    EXPECT_EQ(player->part.load(), static_cast<int32_t>(parts.Count() - 1));
    EXPECT_NEAR(static_cast<double>(player->GetPosition(kUnitMilliseconds)), static_cast<double>(lastMs), 1.0);

    // Looping, the last part is followed by the first.
    player->SetLoopMode(1);
    player->Seek(last.startFrame + last.frames - 10, kUnitFrames);
    Drain(*player);
    ASSERT_EQ(player->partAfter.load(), 0);
    ASSERT_TRUE(player->EnterPart(0));
    EXPECT_EQ(player->sampleRate.load(), c.links[0].sampleRate);
    const std::vector<uint8_t> first = PartBytes(ref.links[0]);
    const std::vector<uint8_t> again = Drain(*player, 100 * player->Pcm().FrameBytes());
    EXPECT_EQ(FirstDifference(again, Slice(first, 0, static_cast<int64_t>(again.size()))), -1);
  }
}

}  // namespace
