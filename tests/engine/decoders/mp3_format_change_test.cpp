// MPEG audio streams of other rates or channel counts laid end to end (`cat a.mp3 b.mp3`): each
// stream is a part of the source in its own format (format_parts.h), as libmpg123 decodes it, in
// either order; nothing is reported as cut short, seeks reach every part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/decoders/mp3_player.h"
#include "source_drain.h"
#include "support/codecs/mp3_fixture.h"
#include "support/counting_stream.h"

namespace {

Mp3Encoding Stream(int channels, int rate, int64_t frames, uint32_t seed) {
  Mp3Encoding e;
  e.channels = channels;
  e.sampleRate = rate;
  e.frames = frames;
  e.seed = seed;
  return e;
}

struct Piece {
  Mp3Encoding encoding;
  std::vector<uint8_t> file;
  std::vector<uint8_t> alone;  // its decode as a file of its own (16-bit)
};

TEST(Mp3FormatChange, StreamsOfOtherFormatsLaidEndToEndArePartsInTheirOwnFormat) {
  const Mp3Encoding mono44 = Stream(1, 44100, 30011, 3);
  const Mp3Encoding stereo48 = Stream(2, 48000, 20011, 5);
  const Mp3Encoding stereo44 = Stream(2, 44100, 25013, 7);
  const std::vector<std::vector<Mp3Encoding>> orders = {{mono44, stereo48}, {stereo48, mono44}, {stereo48, stereo44, mono44}};
  for (const auto& order : orders) {
    std::string name;
    std::vector<Piece> pieces;
    std::vector<uint8_t> file;
    for (const Mp3Encoding& e : order) {
      name += std::to_string(e.channels) + "ch/" + std::to_string(e.sampleRate) + " ";
      Piece p{e, EncodeMp3(e), {}};
      p.alone = AsBytes(DecodeMp3Reference(p.file).samples);
      file.insert(file.end(), p.file.begin(), p.file.end());
      pieces.push_back(std::move(p));
    }
    SCOPED_TRACE(name);
    SourceRef player(LoadMp3(OpenMemoryStream(file.data(), static_cast<int64_t>(file.size()))));
    ASSERT_TRUE(player);
    const FormatParts& parts = player->Parts();
    ASSERT_EQ(parts.Count(), order.size());
    std::vector<std::vector<uint8_t>> played;
    for (size_t k = 0; k < parts.Count(); ++k) {
      SCOPED_TRACE("part " + std::to_string(k));
      EXPECT_EQ(player->sampleRate.load(), order[k].sampleRate);
      EXPECT_EQ(player->channels.load(), order[k].channels);
      const std::vector<uint8_t> got = Drain(*player);
      EXPECT_EQ(player->fault.load(), nullptr) << "not cut short";
      const int64_t frames = static_cast<int64_t>(got.size()) / (2 * order[k].channels);
      // The part is as long as the source said, so that the time line is right.
      EXPECT_EQ(frames, parts[k].frames);
      // The first stream starts as it does alone (gapless); a later one plays all its frames
      // (its header frame too: libmpg123 reads only the first stream's).
      if (k == 0) {
        ASSERT_GE(got.size(), pieces[0].alone.size());
        EXPECT_EQ(FirstDifference(Slice(got, 0, static_cast<int64_t>(pieces[0].alone.size())), pieces[0].alone), -1);
      } else {
        EXPECT_GE(frames, order[k].frames);
        EXPECT_LE(frames, order[k].frames + 3 * 1152);
      }
      played.push_back(got);
      if (k + 1 < parts.Count()) {
        ASSERT_EQ(player->partAfter.load(), static_cast<int32_t>(k + 1));
        ASSERT_TRUE(player->EnterPart(static_cast<int32_t>(k + 1)));
      } else {
        EXPECT_EQ(player->partAfter.load(), -1);
      }
    }
    // A seek into each part, backwards, lands in that part's format and plays what a pass does.
    for (size_t k = parts.Count(); k-- > 0;) {
      SCOPED_TRACE("seek into part " + std::to_string(k));
      const int64_t within = parts[k].frames / 2;
      player->Seek(parts[k].startFrame + within, kUnitFrames);
      EXPECT_EQ(player->part.load(), static_cast<int32_t>(k));
      EXPECT_EQ(player->channels.load(), order[k].channels);
      EXPECT_EQ(player->GetPosition(kUnitFrames), parts[k].startFrame + within);
      const int64_t frameBytes = 2 * order[k].channels;
      const std::vector<uint8_t> got = Drain(*player, 1000 * frameBytes);
      // In the first stream the seek is sample-exact. In a later one libmpg123 may land up to
      // one of its frames (1152 samples) off the target, decoding from there within an LSB or
      // two of what a pass plays: it has to be that near.
      if (k == 0) {
        EXPECT_EQ(FirstDifference(got, Slice(played[0], within * frameBytes, 1000 * frameBytes)), -1);
        continue;
      }
      const auto* g = reinterpret_cast<const int16_t*>(got.data());
      const auto* p = reinterpret_cast<const int16_t*>(played[k].data());
      const int64_t n = static_cast<int64_t>(got.size()) / 2;
      const int64_t total = static_cast<int64_t>(played[k].size()) / 2;
      int worst = 1 << 20;
      for (int64_t off = -1152; off <= 1152; ++off) {
        const int64_t from = (within + off) * order[k].channels;
        if (from < 0 || from + n > total) continue;
        int error = 0;
        for (int64_t i = 0; i < n && error < worst; ++i) error = std::max(error, std::abs(g[i] - p[from + i]));
        worst = std::min(worst, error);
      }
      EXPECT_LE(worst, 4) << "not what a pass plays anywhere near the target";
    }
  }
}

// Looking for parts must not cost every file a read through: a stream whose header's byte count
// reaches the end of the file opens from its front, while the same stream with another format
// after it is still found to have two parts.
TEST(Mp3FormatChange, OneStreamOpensFromItsFrontAndAnotherAfterItIsStillFound) {
  const std::vector<uint8_t> one = EncodeMp3(Stream(2, 44100, 44100 * 20, 11));
  {
    auto* stream = new CountingStream(one);
    SourceRef player(LoadMp3(stream));
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->Parts().Several());
    EXPECT_LT(stream->bytesRead, static_cast<int64_t>(one.size()) / 4) << "of " << one.size();
  }
  std::vector<uint8_t> two = one;
  const std::vector<uint8_t> mono = EncodeMp3(Stream(1, 22050, 22050, 13));
  two.insert(two.end(), mono.begin(), mono.end());
  SourceRef player(LoadMp3(OpenMemoryStream(two.data(), static_cast<int64_t>(two.size()))));
  ASSERT_TRUE(player);
  ASSERT_EQ(player->Parts().Count(), 2u);
  EXPECT_EQ(player->Parts()[1].sampleRateHz, 22050);
}

}  // namespace
