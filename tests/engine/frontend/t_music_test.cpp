/*
 * Tests TMusic, the front-end wrapper around an IMvMusic player, and the WAV loader's stream
 * hand-off. FakeSource is a player whose public fields the tests set directly, and whose
 * FillBuffer and Seek give traceable results. TMusicProbe wraps one in a TMusicPtr so the tests
 * can check format mapping, forwarding, reference counts and behaviour with no player. The WAV
 * test checks that a LoadAnswer hands the stream back untouched on a decline and keeps it only on
 * acceptance.
 */
#include "engine/frontend/t_music.h"

#include <gtest/gtest.h>

#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/t_music_kinds.h"
#include "support/wav_writer.h"

namespace {

class FakeSource final : public IMvMusic {
 public:
  int32_t FillBuffer(uint8_t* b, int32_t n) override {
    // Marks the first byte and claims to have filled all n, so a caller can see that the call
    // reached the source.
    if (n > 0) b[0] = 42;
    return n;
  }
  // The answer encodes both arguments: Seek(7, 1) gives 71, which shows that target and unit were
  // both forwarded.
  int64_t Seek(int64_t target, int32_t unit) override { return target * 10 + unit; }

 private:
  // The destructor is private, so the object cannot be deleted directly from outside and ends only
  // through its references.
  ~FakeSource() override = default;
};

class TMusicProbe final : public TMusic {
 public:
  static TMusicPtr Make(IMvMusic* source) {
    auto music = std::make_shared<TMusicProbe>();
    music->Music = MvRef<IMvMusic>(source);
    return music;
  }
};

// The platform sample format: stereo 8-bit 4, stereo other 5, otherwise mono 8-bit 1 or 2.
TEST(TMusic, GetFormat) {
  struct Case {
    int32_t channels, bits, format;
  };
  // Six channels count as not stereo and fall to the mono formats; with no channels and no bits
  // the mapping gives 2.
  const Case cases[] = {{2, 8, 4}, {2, 16, 5}, {2, 24, 5}, {2, 32, 5}, {1, 8, 1},
                        {1, 16, 2}, {1, 32, 2}, {6, 8, 1}, {6, 16, 2}, {0, 0, 2}};
  for (const Case& c : cases) {
    auto* s = new FakeSource;
    s->channels = c.channels;
    s->bits = c.bits;
    TMusicPtr m = TMusicProbe::Make(s);
    EXPECT_EQ(m->GetFormat(), c.format) << c.channels << " ch " << c.bits << " bit";
  }
}

TEST(TMusic, ForwardsToItsSourceAndHoldsOneReference) {
  auto* s = new FakeSource;
  s->sampleRate = 22050;
  s->channels = 1;
  s->bits = 8;
  s->length = 22050;
  s->position = 11025;
  s->seekable = 1;
  s->status = 1;
  const MvRef<IMvMusic> own(s);  // the test's own reference, to look at the count afterwards
  {
    TMusicPtr m = TMusicProbe::Make(s);
    // Two references: the test's own and the wrapper's.
    EXPECT_EQ(s->GetRefCount(), 2);
    EXPECT_EQ(m->GetSampleRate(), 22050);
    EXPECT_EQ(m->GetChannels(), 1);
    EXPECT_EQ(m->GetBits(), 8);
    // 22050 frames at 22050 Hz make 1000 ms, and position 11025 makes 500 ms.
    EXPECT_EQ(m->GetLength(kUnitMilliseconds), 1000);
    EXPECT_EQ(m->GetPosition(kUnitMilliseconds), 500);
    EXPECT_EQ(m->IsSeekable(), 1);
    EXPECT_EQ(m->Seek(7, 1), 71);
    uint8_t b[3] = {};
    EXPECT_EQ(m->FillBuffer(b, 3), 3);
    EXPECT_EQ(b[0], 42);
    EXPECT_EQ(m->SetLoopMode(5), 0);
    EXPECT_EQ(m->GetLoopMode(), 5);
    m->SetStatus(0);
    EXPECT_EQ(m->GetStatus(), 0);
  }
  // The wrapper went out of scope and gave back its reference, leaving only the test's.
  EXPECT_EQ(s->GetRefCount(), 1);
}

TEST(TMusic, WithoutASourceEverythingIsZero) {
  TMusicPtr m = TMusicProbe::Make(new FakeSource);
  // With the player dropped, every forwarded call must answer 0 instead of reaching a source.
  m->Music.reset();
  uint8_t b[4];
  EXPECT_EQ(m->FillBuffer(b, 4), 0);
  EXPECT_EQ(m->GetLength(kUnitBytes), 0);
  EXPECT_EQ(m->GetChannels(), 0);
  EXPECT_EQ(m->SetLoopMode(1), 0);
}

TEST(TMusicWav, LoaderOwnsTheStreamOnlyWhenItAccepts) {
  const MusicOrigin origin = MusicOrigin::File("ignored.wav");
  EXPECT_EQ(TMusicWav::Loader(nullptr, origin).What(), LoadAnswer::Kind::kNotMine);

  // A recognisable non-WAV header that can be read back after the loader declines.
  std::vector<uint8_t> notWav = {'f', 'L', 'a', 'C', 0, 0, 0, 0};
  MvStreamPtr s(OpenMemoryStream(notWav.data(), 8));
  IMvStream* const given = s.get();
  LoadAnswer answer = TMusicWav::Loader(std::move(s), origin);
  EXPECT_EQ(answer.What(), LoadAnswer::Kind::kNotMine);
  EXPECT_EQ(answer.Reason(), "");  // not a WAV: no reason of its own
  EXPECT_EQ(answer.TakeMusic(), nullptr);
  s = answer.TakeStream();
  ASSERT_EQ(s.get(), given);  // handed back, still open
  // Rewinds first, so the check does not depend on where the loader left the read position.
  s->Seek(0);
  EXPECT_EQ(s->ReadString(4), "fLaC");
  s.reset();

  const std::vector<uint8_t> wav = MakeWav({}, Pcm16(TestPattern16(8, 2)));
  s.reset(OpenMemoryStream(wav.data(), static_cast<int64_t>(wav.size())));
  IMvStream* const taken = s.get();
  answer = TMusicWav::Loader(std::move(s), origin);
  ASSERT_EQ(answer.What(), LoadAnswer::Kind::kAccepted);
  EXPECT_EQ(answer.TakeStream(), nullptr);
  TMusicPtr m = answer.TakeMusic();
  ASSERT_TRUE(m);
  EXPECT_NE(dynamic_cast<TMusicWav*>(m.get()), nullptr);
  EXPECT_EQ(m->Stream, taken);
  // The player's only reference sits in the TMusicWav, which also keeps the stream it read from.
  EXPECT_EQ(m->Music->GetRefCount(), 1);
  EXPECT_EQ(m->GetLength(kUnitFrames), 8);
  MvRef<IMvMusic> source = m->Music;
  m.reset();  // gives back its reference
  EXPECT_EQ(source->GetRefCount(), 1);
  source.reset();  // frees the player and its stream
}

}  // namespace
