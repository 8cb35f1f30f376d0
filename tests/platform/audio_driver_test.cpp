// The platform's driver list, selection by name, audio samples, sound loading and Notify.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio_functions.h"
#include "platform/notify.h"
#include "platform/t_audio_driver.h"

namespace {

// Log sink for FakeChannel; while it is null the fake drops its calls, so only the test that
// points it at a local vector records anything.
std::vector<std::string>* g_calls = nullptr;

// A channel that turns each setter call into text in g_calls and answers 0, while Playing answers
// a fixed 7 so a test can see that value come back through ChannelPlaying.
class FakeChannel : public TChannel {
 public:
  int Stop() override { return Log("stop"); }
  int SetPaused(int paused) override { return Log("paused " + std::to_string(paused)); }
  int SetVolume(float v) override { return Log("volume " + std::to_string(v)); }
  int SetPan(float v) override { return Log("pan " + std::to_string(v)); }
  int SetDepth(float v) override { return Log("depth " + std::to_string(v)); }
  int SetRate(float v) override { return Log("rate " + std::to_string(v)); }
  int Playing() override { return 7; }

 private:
  // Appends only while g_calls is set, and gives 0 as the result of every logged call.
  int Log(const std::string& s) {
    if (g_calls) g_calls->push_back(s);
    return 0;
  }
};

// Keeps the sample and flags it was made from, so tests can cast a TSoundPtr back and check that
// CreateSound and LoadSound passed both through unchanged.
class FakeSound : public TSound {
 public:
  explicit FakeSound(TAudioSamplePtr s, int f) : sample(std::move(s)), flags(f) {}
  // Answers with the channel it was given, or with a fresh FakeChannel when that is null; Cue
  // behaves the same way.
  TChannelPtr Play(const TChannelPtr& channel) override { return channel ? channel : std::make_shared<FakeChannel>(); }
  TChannelPtr Cue(const TChannelPtr& channel) override { return Play(channel); }
  TAudioSamplePtr sample;
  int flags;
};

// A driver whose Startup counts calls and returns the chosen result (1 to succeed, 0 to fail), and
// whose Shutdown counts calls and always returns 1.
class FakeDriver : public TAudioDriver {
 public:
  FakeDriver(std::string name, int startResult) : name_(std::move(name)), startResult_(startResult) {}
  std::string Name() override { return name_; }
  int Startup() override {
    ++startups;
    return startResult_;
  }
  int Shutdown() override {
    ++shutdowns;
    return 1;
  }
  TSoundPtr CreateSound(const TAudioSamplePtr& sample, int flags) override {
    return std::make_shared<FakeSound>(sample, flags);
  }
  TChannelPtr AllocChannel() override { return std::make_shared<FakeChannel>(); }

  int startups = 0;
  int shutdowns = 0;

 private:
  std::string name_;
  int startResult_;
};

// Walks the registered drivers from First through Next, giving them head first.
std::vector<TAudioDriver*> ListedDrivers() {
  std::vector<TAudioDriver*> list;
  for (TAudioDriver* d = TAudioDriver::First(); d; d = d->Next()) list.push_back(d);
  return list;
}

// Drivers registered elsewhere may already be listed, so the test records them first and expects
// c, b, a ahead of them, each newer driver taking the head.
TEST(AudioDriverList, ConstructionPutsADriverAtTheHeadAndDestructionUnlinksIt) {
  const std::vector<TAudioDriver*> before = ListedDrivers();
  auto a = std::make_unique<FakeDriver>("a", 1);
  auto b = std::make_unique<FakeDriver>("b", 1);
  auto c = std::make_unique<FakeDriver>("c", 1);
  std::vector<TAudioDriver*> expected = {c.get(), b.get(), a.get()};
  expected.insert(expected.end(), before.begin(), before.end());
  EXPECT_EQ(ListedDrivers(), expected);

  b.reset();  // from the middle
  // Index 1 is b, which was just destroyed.
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(ListedDrivers(), expected);
  c.reset();  // the head
  expected.erase(expected.begin());
  EXPECT_EQ(ListedDrivers(), expected);
  a.reset();
  EXPECT_EQ(ListedDrivers(), before);
}

// SetAudioDriver shuts the current driver down before it looks for the name, and starts only the
// driver it finds.
TEST(AudioDriverSelection, MatchesTheNameIgnoringCaseAndShutsTheCurrentDriverDown) {
  FakeDriver first("Test Out", 1);
  FakeDriver second("Other", 1);

  EXPECT_EQ(SetAudioDriver("tEST oUT"), 1);
  EXPECT_EQ(CurrentAudioDriver(), &first);
  EXPECT_EQ(first.startups, 1);
  EXPECT_EQ(second.startups, 0);

  EXPECT_EQ(SetAudioDriver("OTHER"), 1);
  EXPECT_EQ(first.shutdowns, 1);
  EXPECT_EQ(CurrentAudioDriver(), &second);

  // Not registered: the current one is still shut down, nothing else starts.
  EXPECT_EQ(SetAudioDriver("nope"), 0);
  // second was shut down although "nope" matched nothing, and first was not restarted.
  EXPECT_EQ(second.shutdowns, 1);
  EXPECT_EQ(first.startups, 1);
}

// bad is tried once and fails, and good has already been shut down, yet good stays current.
TEST(AudioDriverSelection, ADriverThatFailsToStartDoesNotBecomeCurrent) {
  FakeDriver good("good", 1);
  ASSERT_EQ(SetAudioDriver("good"), 1);
  FakeDriver bad("bad", 0);
  EXPECT_EQ(SetAudioDriver("Bad"), 0);
  EXPECT_EQ(bad.startups, 1);
  EXPECT_EQ(good.shutdowns, 1);
  EXPECT_EQ(CurrentAudioDriver(), &good);
}

// newer was constructed later, so it heads the list and is matched first; older is never started.
TEST(AudioDriverSelection, TheFirstMatchFromTheHeadWins) {
  FakeDriver older("same", 1);
  FakeDriver newer("SAME", 1);
  EXPECT_EQ(SetAudioDriver("same"), 1);
  EXPECT_EQ(CurrentAudioDriver(), &newer);
  EXPECT_EQ(older.startups, 0);
}

// Destroying the current driver clears the current pointer, and the free functions then answer
// null instead of reaching a driver.
TEST(AudioDriverSelection, DestroyingTheCurrentDriverClearsIt) {
  {
    FakeDriver d("gone", 1);
    ASSERT_EQ(SetAudioDriver("gone"), 1);
  }
  EXPECT_EQ(CurrentAudioDriver(), nullptr);
  EXPECT_EQ(AllocChannel(), nullptr);
  EXPECT_EQ(CreateSound(CreateAudioSample(10, 8000, kFormatMono8)), nullptr);
  EXPECT_EQ(LoadSound("x"), nullptr);
}

TEST(AudioFunctions, ReachTheCurrentDriverAndItsChannels) {
  std::vector<std::string> calls;
  g_calls = &calls;
  FakeDriver d("fn", 1);
  ASSERT_EQ(SetAudioDriver("fn"), 1);
  TChannelPtr ch = AllocChannel();
  ASSERT_NE(ch, nullptr);
  StopChannel(ch);
  PauseChannel(ch);
  ResumeChannel(ch);
  SetChannelVolume(ch, 0.5f);
  SetChannelPan(ch, -1.0f);
  SetChannelDepth(ch, 2.0f);
  SetChannelRate(ch, 1.5f);
  EXPECT_EQ(ChannelPlaying(ch), 7);
  // Pause and Resume arrive as SetPaused(1) and SetPaused(0), and std::to_string prints a float
  // with six decimals, so 0.5f becomes "0.500000".
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "paused 1", "paused 0", "volume 0.500000", "pan -1.000000",
                                             "depth 2.000000", "rate 1.500000"}));
  g_calls = nullptr;

  // Null channels answer 0 and reach nothing.
  EXPECT_EQ(StopChannel(nullptr), 0);
  EXPECT_EQ(ChannelPlaying(nullptr), 0);
  // A null sound gives a null channel even when a valid channel is passed.
  EXPECT_EQ(PlaySound(nullptr, ch), nullptr);

  TAudioSamplePtr sample = CreateAudioSample(100, 22050, kFormatStereo16);
  TSoundPtr sound = CreateSound(sample, 1);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(static_cast<FakeSound&>(*sound).sample, sample);
  EXPECT_EQ(static_cast<FakeSound&>(*sound).flags, 1);
  // FakeSound::Play hands back the channel it is given, so PlaySound returns ch itself; CueSound
  // without a channel gets a fresh FakeChannel, which is not null.
  EXPECT_EQ(PlaySound(sound, ch), ch);
  EXPECT_NE(CueSound(sound), nullptr);
}

// LoadSound gives null while no loader is installed; otherwise it hands the URL to the loader,
// gives null when the loader does, and makes the sound with the given flags.
TEST(AudioFunctions, LoadSoundGoesThroughTheInstalledSampleLoader) {
  FakeDriver d("loader", 1);
  ASSERT_EQ(SetAudioDriver("loader"), 1);
  EXPECT_EQ(LoadSound("anything"), nullptr);  // no loader installed

  std::string asked;
  SetAudioSampleLoader([&](const std::string& url) -> TAudioSamplePtr {
    asked = url;
    return url == "ok" ? CreateAudioSample(4, 8000, kFormatMono16) : nullptr;
  });
  EXPECT_EQ(LoadSound("missing", 1), nullptr);
  EXPECT_EQ(asked, "missing");
  TSoundPtr sound = LoadSound("ok", 1);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(static_cast<FakeSound&>(*sound).sample->length, 4);
  EXPECT_EQ(static_cast<FakeSound&>(*sound).flags, 1);
  // Removes the loader so that later tests start with none installed, as the first LoadSound here
  // expects.
  SetAudioSampleLoader(nullptr);
}

// Formats 0, 7 and -1 have zero channels and zero bytes per frame, and CreateAudioSample refuses
// them; for format 5 the table gives 2 channels and 4 bytes per frame, so 1000 frames take 4000
// bytes.
TEST(AudioSample, FormatsGiveChannelsAndFrameSizes) {
  struct Case {
    int32_t format, channels, frameBytes;
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {3, 1, 2}, {4, 2, 2}, {5, 2, 4}, {6, 2, 4}, {7, 0, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(TAudioSample::Channels(c.format), c.channels);
    EXPECT_EQ(TAudioSample::BytesPerFrame(c.format), c.frameBytes);
    TAudioSamplePtr s = CreateAudioSample(1000, 22050, c.format);
    if (c.frameBytes == 0) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 1000);
    EXPECT_EQ(s->hertz, 22050);
    EXPECT_EQ(s->format, c.format);
    EXPECT_EQ(s->Bytes(), 1000 * c.frameBytes);
    ASSERT_NE(s->samples, nullptr);
    // A new sample's buffer is zero-filled across all Bytes().
    for (int64_t i = 0; i < s->Bytes(); ++i) ASSERT_EQ(s->samples[i], 0);
  }
}

// A negative length is refused; kMaxBytes / 4 + 1 frames at four bytes per frame is one frame
// beyond kMaxBytes, and INT64_MAX frames is too large even at one byte per frame; a length of zero
// is allowed and holds 0 bytes.
TEST(AudioSample, RefusesSizesItCannotHold) {
  EXPECT_EQ(CreateAudioSample(-1, 44100, kFormatStereo16), nullptr);
  EXPECT_EQ(CreateAudioSample(TAudioSample::kMaxBytes / 4 + 1, 44100, kFormatStereo16), nullptr);
  EXPECT_EQ(CreateAudioSample(INT64_MAX, 44100, kFormatMono8), nullptr);
  TAudioSamplePtr empty = CreateAudioSample(0, 44100, kFormatStereo16);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Bytes(), 0);
}

// With no handler the text reaches stderr as given, quotes unescaped, followed by a newline; with
// a handler nothing reaches stderr and the handler gets the text with a seriousness that defaults
// to 0; a null handler brings stderr back.
TEST(Notify, WritesALineToStderrWithoutAHandlerAndCallsTheHandlerOtherwise) {
  testing::internal::CaptureStderr();
  Notify("hello \"x\"");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "hello \"x\"\n");

  std::vector<std::pair<std::string, int>> seen;
  SetNotifyHandler([&](const std::string& text, int serious) { seen.emplace_back(text, serious); });
  testing::internal::CaptureStderr();
  Notify("one");
  Notify("two", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"one", 0}, {"two", 1}}));

  SetNotifyHandler(nullptr);
  testing::internal::CaptureStderr();
  Notify("back");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "back\n");
}

}  // namespace
