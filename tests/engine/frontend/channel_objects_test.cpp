// Sound and channel objects and the front end's channel functions, driven by the offline render
// driver: reference counts through every order of cueing, playing and destroying, the defaults
// for "not a channel", streaming to memory and loading samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/audio_functions.h"
#include "engine/frontend/channel_functions.h"
#include "engine/mix/reclaim_queue.h"
#include "engine/mix/channel_registry.h"
#include "engine/core/debug_log.h"
#include "engine/frontend/engine_init.h"
#include "engine/core/master_volume.h"
#include "support/mix_harness.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "platform/notify.h"
#include "engine/output/render_driver.h"
#include "engine/frontend/t_custom_music.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "engine/frontend/t_mv_driver.h"
#include "engine/output/mix_pass.h"
#include "engine/frontend/t_mv_sound.h"
#include "support/temp_dir.h"
#include "support/test_source.h"
#include "support/tone.h"
#include "support/wav_writer.h"

namespace {

// Disposals per source, counted by wrapping each test source's disposal routine.
std::mutex g_countMutex;
std::map<IMvMusic*, int> g_disposals;
std::map<IMvMusic*, IMvMusic::DisposeFn> g_original;

void CountingDispose(IMvMusic* source) {
  IMvMusic::DisposeFn original;
  {
    std::lock_guard<std::mutex> lock(g_countMutex);
    ++g_disposals[source];
    original = g_original[source];
  }
  original(source);
}

int Disposals(IMvMusic* source) {
  std::lock_guard<std::mutex> lock(g_countMutex);
  return g_disposals[source];
}

// A 16-bit stereo 44100 Hz tone source of `frames` frames whose disposals are counted.
TestSource* CountedSource(int64_t frames) {
  TestSource* source = TestSource::Create(SamplesToBytes(Sine16(frames, 2, 1000.0, 0.5)), 2, 16, 44100);
  std::lock_guard<std::mutex> lock(g_countMutex);
  g_original[source] = source->dispose;
  g_disposals[source] = 0;
  source->dispose = &CountingDispose;
  return source;
}

class MusicProbe final : public TMusic {
 public:
  static TMusicPtr Make(IMvMusic* source) {
    auto music = std::make_shared<MusicProbe>();
    music->Music = MvRef<IMvMusic>(source);
    return music;
  }
};

class SilentCustom final : public TCustomMusic {
 public:
  int32_t FillBuffer(uint8_t*, int32_t) override { return 0; }
};

class ForeignChannel final : public TChannel {
 public:
  int Stop() override { return 0; }
  int SetPaused(int) override { return 0; }
  int SetVolume(float) override { return 0; }
  int SetPan(float) override { return 0; }
  int SetDepth(float) override { return 0; }
  int SetRate(float) override { return 0; }
  int Playing() override { return 1; }
};

// Renders through the mix pass, as the device would (what a pass reaps is destroyed at once
// here, as the reclaim queue's thread would do it), and drops registered channels at the end.
class FrontEnd : public testing::Test {
 protected:
  void SetUp() override {
    MvFrontendInit();
    ReleaseAllChannels();  // whatever earlier tests in this process left behind
    baseline_ = CountChannels();
    driver_ = std::make_shared<TMvDriver>();
    driver_->_driver = &render_;
    driver_->_name = "render";
  }
  void TearDown() override {
    Mv_SetMasterVolume(1.0);
    Mv_SetVerbose(0);
  }

  std::vector<float> Render(int32_t frames = 1024) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    render_.Render(out.data(), frames);
    ReclaimQueue::DestroyQueued();
    return out;
  }
  // Renders until every channel this test made was reaped (at most `blocks` periods).
  bool RenderUntilReaped(int blocks = 200) {
    for (int i = 0; i < blocks && CountChannels() > baseline_; ++i) Render();
    return CountChannels() == baseline_;
  }
  bool Reaped() const { return CountChannels() == baseline_; }

  RenderDriver render_;
  std::shared_ptr<TMvDriver> driver_;
  int32_t baseline_ = 0;
};

double MaxAbs(const std::vector<float>& v) {
  double m = 0;
  for (float x : v) m = std::max(m, std::fabs(double(x)));
  return m;
}

// Every order of play, stop, dropping the channel object and dropping the music object frees
// the source exactly once, and never while anything still holds it.
TEST_F(FrontEnd, MusicOnAChannelIsFreedOnceWhateverTheOrder) {
  enum Step { kPlay, kStop, kDropChannel, kDropMusic };
  std::array<Step, 4> steps{kPlay, kStop, kDropChannel, kDropMusic};
  int orders = 0;
  do {
    std::string order;
    for (Step s : steps) order += "PSCM"[s];
    SCOPED_TRACE(order);
    TestSource* source = CountedSource(3000);  // ends within a few periods when played
    TMusicPtr music = MusicProbe::Make(source);
    TMvChannelPtr channel = CueMusic(music, 0);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(source->GetRefCount(), 3);  // music object, channel object, engine channel
    EXPECT_EQ(channel->_music, music);
    bool channelGone = false, musicGone = false;
    for (Step s : steps) {
      switch (s) {
        case kPlay:
          if (channel) channel->SetPaused(0);
          break;
        case kStop:
          if (channel) channel->Stop();
          break;
        case kDropChannel:
          channel.reset();
          channelGone = true;
          break;
        case kDropMusic:
          music.reset();
          musicGone = true;
          break;
      }
      Render();
      EXPECT_EQ(Disposals(source), channelGone && musicGone && Reaped() ? 1 : 0);
    }
    EXPECT_TRUE(RenderUntilReaped());
    EXPECT_EQ(Disposals(source), 1);
    ++orders;
  } while (std::next_permutation(steps.begin(), steps.end()));
  EXPECT_EQ(orders, 24);
}

// The same for sounds: the sample the engine sound reads stays alive until the engine sound is
// gone, even when the sound and channel objects (and the caller's sample) went first.
TEST_F(FrontEnd, SoundOnAChannelKeepsItsSampleUntilTheEngineLetsGo) {
  enum Step { kPlay, kDropSound, kDropChannel, kDropSample };
  std::array<Step, 4> steps{kPlay, kDropSound, kDropChannel, kDropSample};
  do {
    std::string order;
    for (Step s : steps) order += "PSCD"[s];
    SCOPED_TRACE(order);
    TAudioSamplePtr sample = CreateAudioSample(3000, 44100, kFormatStereo16);
    const std::vector<uint8_t> pcm = SamplesToBytes(Sine16(3000, 2, 1000.0, 0.5));
    std::memcpy(sample->samples, pcm.data(), pcm.size());
    std::weak_ptr<TAudioSample> watch = sample;
    TSoundPtr sound = driver_->CreateSound(sample, 0);
    IMvMusic* engineSound = static_cast<TMvSound&>(*sound)._sound.get();
    TChannelPtr channel = CueSound(sound);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(engineSound->GetRefCount(), 3);  // sound object, channel object, engine channel
    bool soundGone = false, channelGone = false, sampleGone = false, played = false;
    for (Step s : steps) {
      switch (s) {
        case kPlay:
          if (channel) {
            ResumeChannel(channel);
            played = true;
          }
          break;
        case kDropSound:
          sound.reset();
          soundGone = true;
          break;
        case kDropChannel:
          channel.reset();
          channelGone = true;
          break;
        case kDropSample:
          sample.reset();
          sampleGone = true;
          break;
      }
      const std::vector<float> out = Render();
      if (played && !Reaped()) {
        EXPECT_GT(MaxAbs(out), 0.0);  // the data is still there to play
      }
      EXPECT_EQ(watch.expired(), soundGone && channelGone && sampleGone && Reaped());
    }
    EXPECT_TRUE(RenderUntilReaped());
    EXPECT_TRUE(watch.expired());
  } while (std::next_permutation(steps.begin(), steps.end()));
}

// A looping sound whose objects are all gone keeps playing from memory that is still valid.
TEST_F(FrontEnd, AnAbandonedLoopingSoundPlaysOnUntilStopped) {
  TAudioSamplePtr sample = CreateAudioSample(500, 44100, kFormatMono16);
  const std::vector<uint8_t> pcm = SamplesToBytes(Sine16(500, 1, 882.0, 0.5));
  std::memcpy(sample->samples, pcm.data(), pcm.size());
  std::weak_ptr<TAudioSample> watch = sample;
  TSoundPtr sound = driver_->CreateSound(sample, 1);
  TChannelPtr channel = PlaySound(sound);
  IMvChannel* engine = static_cast<TMvChannel&>(*channel)._channel;
  EXPECT_EQ(engine->GetLoopMode(), 1) << "the sound's loop flag reaches the channel";
  sample.reset();
  sound.reset();
  channel.reset();
  for (int i = 0; i < 20; ++i) EXPECT_GT(MaxAbs(Render()), 0.4);  // 500 frames, looped many times
  EXPECT_FALSE(watch.expired());
  engine->Stop();  // still valid: a playing released channel is not reaped
  EXPECT_TRUE(RenderUntilReaped());
  EXPECT_TRUE(watch.expired());
}

TEST_F(FrontEnd, CueingASoundOnAMusicChannelGivesTheMusicBack) {
  TestSource* source = CountedSource(1000);
  TMusicPtr music = MusicProbe::Make(source);
  TMvChannelPtr channel = CueMusic(music, 1);
  IMvChannel* engine = channel->_channel;
  ASSERT_EQ(source->GetRefCount(), 3);

  TSoundPtr sound = driver_->CreateSound(CreateAudioSample(100, 44100, kFormatStereo16), 0);
  IMvMusic* engineSound = static_cast<TMvSound&>(*sound)._sound.get();
  TChannelPtr same = sound->Cue(channel);
  EXPECT_EQ(same, channel) << "the channel object is reused";
  EXPECT_EQ(channel->_channel, engine) << "and so is its engine channel";
  EXPECT_EQ(channel->_music, nullptr);
  EXPECT_EQ(source->GetRefCount(), 1) << "channel object's and engine channel's references given back";
  EXPECT_EQ(engineSound->GetRefCount(), 3);
  EXPECT_EQ(engine->Playing(), 0);
  EXPECT_EQ(engine->GetPosition(kUnitBytes), 0);

  // A second sound on the same channel gives the first one's two references back.
  TSoundPtr other = driver_->CreateSound(CreateAudioSample(100, 44100, kFormatStereo16), 0);
  sound->Cue(channel);  // the same sound again: counts unchanged
  EXPECT_EQ(engineSound->GetRefCount(), 3);
  other->Cue(channel);
  EXPECT_EQ(engineSound->GetRefCount(), 1);
  EXPECT_EQ(static_cast<TMvSound&>(*other)._sound->GetRefCount(), 3);

  // Destroying the channel object releases the sound only.
  channel.reset();
  same.reset();
  EXPECT_EQ(static_cast<TMvSound&>(*other)._sound->GetRefCount(), 2);
  EXPECT_EQ(source->GetRefCount(), 1);
  music.reset();
  EXPECT_EQ(Disposals(source), 1);
  EXPECT_TRUE(RenderUntilReaped());
}

TEST_F(FrontEnd, CueMusicLeavesTheChannelPausedAtTheStartAndPlayMusicStartsIt) {
  TestSource* source = CountedSource(4410);
  TMusicPtr music = MusicProbe::Make(source);
  TMvChannelPtr cued = CueMusic(music, 7);
  EXPECT_EQ(cued->Playing(), 0);
  EXPECT_EQ(GetChannelPosition(cued, kUnitFrames), 0);
  EXPECT_EQ(GetChannelLoopMode(cued), 1);
  EXPECT_EQ(source->GetLoopMode(), 7);
  EXPECT_EQ(MaxAbs(Render()), 0.0);
  cued->SetPaused(0);
  EXPECT_GT(MaxAbs(Render()), 0.4);
  cued->Stop();

  TMvChannelPtr played = PlayMusic(music, 0);
  EXPECT_EQ(played->Playing(), 1);
  EXPECT_EQ(source->GetRefCount(), 5);
  played.reset();
  cued.reset();
  music.reset();
  EXPECT_TRUE(RenderUntilReaped());
  EXPECT_EQ(Disposals(source), 1);
}

TEST_F(FrontEnd, CueMusicAnswersNullForWhatCannotBePlayed) {
  MvDecodingInit();
  TempDir dir;
  const std::string junk = dir.File("junk.bin");
  ASSERT_TRUE(WriteFile(junk, std::vector<uint8_t>(1000, 0x55)));
  EXPECT_EQ(CueMusic(junk, 0), nullptr);
  EXPECT_EQ(PlayMusic(dir.File("missing.wav"), 1), nullptr);
  EXPECT_EQ(CueMusic(TMusicPtr(), 0), nullptr);
  auto custom = std::make_shared<SilentCustom>();
  EXPECT_EQ(custom->SampleRate, 44100);
  EXPECT_EQ(custom->Bits, 16);
  EXPECT_EQ(custom->Channels, 2);
  EXPECT_EQ(TCustomMusic::Loader(nullptr, MusicOrigin::File("")).What(), LoadAnswer::Kind::kNotMine);
  EXPECT_EQ(CueMusic(custom, 0), nullptr);
  EXPECT_EQ(PlayMusic(custom, 0), nullptr);
  uint8_t area[16];
  EXPECT_EQ(StreamMusicToMemory(custom, area), nullptr);
  EXPECT_EQ(StreamMusicToMemory(junk, area), nullptr);
  EXPECT_EQ(CountChannels(), baseline_) << "no channel was created";
}

TEST_F(FrontEnd, QueriesOnSomethingThatIsNotAChannelAnswerTheirDefaults) {
  const TChannelPtr cases[] = {nullptr, std::make_shared<ForeignChannel>()};
  for (const TChannelPtr& c : cases) {
    SCOPED_TRACE(c ? "foreign channel" : "null");
    EXPECT_EQ(GetChannelLength(c, 1), 0);
    EXPECT_EQ(GetChannelPosition(c, 2), 0);
    EXPECT_EQ(SeekChannel(c, 0, 1), -1);
    EXPECT_EQ(ChannelSeekable(c), -1);
    EXPECT_EQ(GetChannelLoopMode(c), 0);
    EXPECT_EQ(SetChannelLoopMode(c, 1), 0);
    EXPECT_EQ(SetChannelLoopPoints(c, 1, 2), 0);
    double left = 7, right = 8;
    EXPECT_EQ(GetChannelLevels(c, left, right), 0);
    EXPECT_EQ(left, 7);
    EXPECT_EQ(right, 8);
    EXPECT_EQ(AddChannelEffect(c, std::make_shared<TMvEffect>()), 0);
  }
}

TEST_F(FrontEnd, QueriesAndSettersReachTheEngineChannel) {
  TestSource* source = CountedSource(44100);  // 1 s
  TMusicPtr music = MusicProbe::Make(source);
  TMvChannelPtr channel = CueMusic(music, 0);
  IMvChannel* engine = channel->_channel;
  EXPECT_EQ(GetChannelLength(channel, kUnitFrames), 44100);
  EXPECT_EQ(GetChannelLength(channel, kUnitMilliseconds), 1000);
  EXPECT_EQ(GetChannelLength(channel, kUnitBytes), 176400);
  EXPECT_EQ(ChannelSeekable(channel), 1);

  EXPECT_EQ(SeekChannel(channel, 22050, kUnitFrames), 0);
  EXPECT_EQ(GetChannelPosition(channel, kUnitFrames), 22050);
  EXPECT_EQ(GetChannelPosition(channel, kUnitMilliseconds), 500);

  EXPECT_EQ(SetChannelLoopMode(channel, 5), 0);
  EXPECT_EQ(GetChannelLoopMode(channel), 1);
  EXPECT_EQ(engine->loop.load(), 1);
  SetChannelLoopMode(channel, 0);
  EXPECT_EQ(GetChannelLoopMode(channel), 0);
  EXPECT_EQ(SetChannelLoopPoints(channel, 10, 20), 0);
  EXPECT_EQ(engine->loopStart.load(), 40);
  EXPECT_EQ(engine->loopLength.load(), 80);

  // Paused: levels are written as 0.
  double left = 7, right = 7;
  EXPECT_EQ(GetChannelLevels(channel, left, right), 0);
  EXPECT_EQ(left, 0.0);
  EXPECT_EQ(right, 0.0);
  channel->SetPaused(0);
  Render();
  GetChannelLevels(channel, left, right);
  EXPECT_NEAR(left, 0.5, 0.01);
  EXPECT_NEAR(right, 0.5, 0.01);

  // The channel object's own operations.
  channel->SetVolume(0.25f);
  EXPECT_EQ(engine->volume.load(), 0.25f);
  channel->SetRate(1.5f);
  EXPECT_EQ(engine->rate.load(), 1.5f);
  EXPECT_EQ(channel->SetPan(-1.0f), 0);
  EXPECT_EQ(channel->SetDepth(3.0f), 0);
  EXPECT_EQ(channel->SetChannelRateAdjuster(0.5), 0);
  Render(1);  // the adjuster is taken at the channel's next block (and may decay once by 0.9)
  EXPECT_NEAR(engine->resampler.controls.adjuster.load(), 0.5, 0.05);
  const int64_t position = engine->position.load();
  EXPECT_EQ(channel->Lock(), 0);
  EXPECT_EQ(channel->Unlock(), 0);
  EXPECT_EQ(engine->position.load(), position);
  EXPECT_EQ(channel->Playing(), 1);
  EXPECT_EQ(AddChannelEffect(channel, nullptr), 0);
  EXPECT_EQ(AddChannelEffect(channel, std::make_shared<TMvEffect>()), 0);
  EXPECT_EQ(engine->source.Get(), source) << "no effect was put in front of the source";
  channel->Stop();
  EXPECT_EQ(channel->Playing(), 0);
  channel.reset();
  music.reset();
  EXPECT_TRUE(RenderUntilReaped());
}

TEST_F(FrontEnd, AChannelObjectWithoutAnEngineChannelDoesNothing) {
  auto empty = std::make_shared<TMvChannel>();
  EXPECT_EQ(empty->Stop(), 0);
  EXPECT_EQ(empty->SetPaused(0), 0);
  EXPECT_EQ(empty->Playing(), 0);
  EXPECT_EQ(empty->SetChannelRateAdjuster(1.0), 0);
  EXPECT_EQ(GetChannelLength(empty, 1), 0);
  EXPECT_EQ(SeekChannel(empty, 5, 1), 0);
  EXPECT_EQ(ChannelSeekable(empty), 0);
}

TEST_F(FrontEnd, EngineWideSettings) {
  EXPECT_EQ(SetMasterVolume(0.25), 0);
  EXPECT_EQ(Mv_GetMasterVolume(), 0.25);
  EXPECT_EQ(SetMvVerbose(1), 0);
  EXPECT_EQ(Mv_GetVerbose(), 1);
  SetMvVerbose(0);

  TestSource* source = CountedSource(44100);
  TMvChannelPtr channel = PlayMusic(MusicProbe::Make(source), 0);
  std::vector<float> captured(300 * 2, 9.0f);
  EXPECT_EQ(CaptureMixOutput(captured.data(), 300), 0);  // arms
  const std::vector<float> out = Render(1024);
  EXPECT_EQ(CaptureMixOutput(captured.data(), 300), 0);  // hands the captured period over
  EXPECT_TRUE(std::equal(captured.begin(), captured.end(), out.begin()));
  EXPECT_GT(MaxAbs(captured), 0.1);
  EXPECT_LE(MaxAbs(captured), 0.126) << "master volume 0.25 of a 0.5 tone";
  channel->Stop();
}

TEST_F(FrontEnd, CreateAudioCallbackStreamSaysWhyItCannot) {
  std::vector<std::string> notes;
  SetNotifyHandler([&](const std::string& text, int serious) { notes.push_back(text + "|" + std::to_string(serious)); });
  std::string why;
  EXPECT_EQ(CreateAudioCallbackStream(&why), nullptr);
  EXPECT_EQ(CreateAudioCallbackStream(), nullptr);
  SetNotifyHandler(nullptr);
  EXPECT_EQ(why, "CreateAudioCallbackStream will only work if threading is enabled");
  EXPECT_TRUE(notes.empty());  // reported to the caller, not shown by the engine
}

TEST_F(FrontEnd, StreamMusicToMemoryDecodesTheWholeSourceFromTheStart) {
  const int64_t frames = 25000;  // 100000 bytes: fills of 44100, 44100 and 11800
  TestSource* source = CountedSource(frames);
  const std::vector<uint8_t> expected = SamplesToBytes(Sine16(frames, 2, 1000.0, 0.5));
  TMusicPtr music = MusicProbe::Make(source);
  source->position = 4000;  // rewound to frame 0 first
  std::vector<uint8_t> area(expected.size() + 64, 0xEE);
  TMvChannelPtr stream = StreamMusicToMemory(music, area.data());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->_music, music);
  EXPECT_EQ(CountChannels(), baseline_) << "a stream is not registered";
  for (int i = 0; i < 500 && stream->Playing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(stream->Playing(), 0);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), area.begin()));
  EXPECT_EQ(area[expected.size()], 0xEE) << "nothing written past the source's length";
  stream.reset();  // frees the stream itself: it is not in the registry
  EXPECT_EQ(source->GetRefCount(), 1);
  music.reset();
  EXPECT_EQ(Disposals(source), 1);
}

TEST_F(FrontEnd, ASoundIsNeverCuedOnAStreamingChannel) {
  TestSource* source = CountedSource(441000);
  source->maxFill = 64;  // the worker is still filling while the sound is cued
  std::vector<uint8_t> area(441000 * 4);
  TMvChannelPtr stream = StreamMusicToMemory(MusicProbe::Make(source), area.data());
  ASSERT_NE(stream, nullptr);
  TSoundPtr sound = driver_->CreateSound(CreateAudioSample(100, 44100, kFormatStereo16), 0);
  TChannelPtr cued = sound->Cue(stream);
  ASSERT_NE(cued, nullptr);
  EXPECT_NE(cued, stream) << "a channel of its own";
  EXPECT_EQ(stream->_music->Music, source) << "the stream keeps its music";
  EXPECT_EQ(static_cast<TMvChannel&>(*cued)._sound, sound);
  stream.reset();
  EXPECT_EQ(Disposals(source), 1);
  cued.reset();
  EXPECT_TRUE(RenderUntilReaped());
}

// Whatever the worker is doing (filling, or waiting while paused), destroying the channel
// object stops and joins it and gives every reference back.
TEST_F(FrontEnd, DestroyingAStreamChannelStopsItsWorker) {
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    // On a busy machine the worker may fill the whole area before the pause comes: there is
    // then nothing left to pause, and the case is tried again with a new stream.
    bool pausedWhileFilling = false;
    for (int attempt = 0; attempt < 5 && !(attempt > 0 && (pausedWhileFilling || !paused)); ++attempt) {
      TestSource* source = CountedSource(441000);
      std::vector<uint8_t> area(441000 * 4);
      TMvChannelPtr stream = StreamMusicToMemory(MusicProbe::Make(source), area.data());
      ASSERT_NE(stream, nullptr);
      if (paused) {
        stream->SetPaused(1);
        pausedWhileFilling = stream->Playing() == 1;  // paused is not finished
      }
      stream.reset();
      EXPECT_EQ(Disposals(source), 1);
    }
    if (paused) {
      EXPECT_TRUE(pausedWhileFilling) << "the worker always finished before the pause";
    }
  }
}

// An output as the front end sees it: what it was asked, and what it answers.
class FakeOutput final : public IMvAudioDriver {
 public:
  int32_t Startup() override { return 1; }
  int32_t Shutdown() override { return 1; }
  void Poll() override {}
  bool Rewind(bool jump) override {
    ++(jump ? jumps : rewinds);
    return true;
  }
  bool HeardMixFrame(int64_t* frame) override {
    if (heard < 0) return false;
    *frame = heard;
    return true;
  }
  int PlayedMixFrame(int64_t* frame) override {
    *frame = played;
    return 1;
  }
  OutputHealth Health() override { return health; }
  std::string Notice() override { return notice; }

  int rewinds = 0, jumps = 0;
  int64_t heard = -1, played = 0;
  OutputHealth health = OutputHealth::Running;
  std::string notice;
};

// Controls, the heard levels, the output's state and its notice all reach the output through
// the current driver and nothing else: an output of any kind needs only to be one.
TEST_F(FrontEnd, TheFrontEndReachesTheOutputOnlyThroughTheCurrentDriver) {
  FakeOutput fake;
  auto driver = std::make_shared<TMvDriver>();
  driver->_driver = &fake;
  driver->_name = "fake out";
  ASSERT_EQ(SetAudioDriver("fake out"), 1);

  TMvChannelPtr channel = CueMusic(MusicProbe::Make(CountedSource(44100)), 1);
  ASSERT_NE(channel, nullptr);
  channel->SetVolume(0.5f);
  EXPECT_EQ(fake.rewinds, 0) << "a paused channel is not heard: nothing to take back";
  channel->SetPaused(0);
  EXPECT_EQ(fake.rewinds, 1);
  channel->SetVolume(0.5f);
  EXPECT_EQ(fake.rewinds, 1) << "what is already set changes nothing";
  channel->SetVolume(1.0f);
  SetMasterVolume(0.5);
  EXPECT_EQ(fake.rewinds, 3);
  SeekChannelNow(channel, 10, kUnitMilliseconds);
  EXPECT_EQ(fake.jumps, 1) << "a seek need not continue the sound";
  SetMasterVolume(1.0);

  // Two periods of different levels: the heard levels are those of the period the output says
  // it plays, not the one mixed last.
  double left = 0, right = 0;
  GetHeardChannelLevels(channel, left, right);  // asks for periods to be kept
  const int64_t loud = Mv_MixedFrames();
  Render();
  channel->SetVolume(0.1f);
  Render();
  Render();
  fake.heard = loud + 10;
  GetHeardChannelLevels(channel, left, right);
  const double heardLoud = left;
  fake.heard = loud + 2 * 1024 + 10;
  GetHeardChannelLevels(channel, left, right);
  EXPECT_NEAR(heardLoud, 0.5, 0.02) << "the tone at full volume";
  EXPECT_LT(left, 0.4) << "the meter falling after the volume went down";

  fake.health = OutputHealth::NotResponding;
  EXPECT_EQ(CurrentSoundServerState(), SoundServerState::NotResponding);
  fake.notice = "plays worse";
  EXPECT_EQ(OutputNotice(), "plays worse");
  fake.played = 5000;
  EXPECT_EQ(OutputPlayedUpTo(4000), 1);
  EXPECT_EQ(OutputPlayedUpTo(6000), 0);

  // Shut down, it is no longer asked anything.
  ASSERT_EQ(driver->Shutdown(), 1);
  EXPECT_EQ(fake.rewinds, 5);
  channel->SetPaused(1);
  EXPECT_EQ(fake.rewinds, 5);
  EXPECT_EQ(CurrentSoundServerState(), SoundServerState::Running);
  EXPECT_EQ(OutputNotice(), "");
  channel->Stop();
  channel.reset();
  EXPECT_TRUE(RenderUntilReaped());
}

class LoadMusicSampleTest : public FrontEnd {
 protected:
  std::string Write(const WavLayout& spec, const std::vector<uint8_t>& pcm, const std::string& name) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(WriteFile(path, MakeWav(spec, pcm)));
    return path;
  }
  TempDir dir_;
};

TEST_F(LoadMusicSampleTest, DecodesTheWholeFileIntoAPlatformSample) {
  MvDecodingInit();
  struct Case {
    uint16_t channels, bits;
    int32_t format;
  };
  const Case cases[] = {{2, 16, kFormatStereo16}, {1, 16, kFormatMono16}, {2, 8, kFormatStereo8}, {1, 8, kFormatMono8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.bits) + " bit");
    const int64_t frames = 12345;
    std::vector<uint8_t> pcm(static_cast<size_t>(frames * c.channels * c.bits / 8));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7 + i / 3);
    WavLayout spec;
    spec.channels = c.channels;
    spec.bits = c.bits;
    spec.sampleRate = 22050;
    TAudioSamplePtr sample = LoadMusicSample(Write(spec, pcm, "s.wav"));
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->format, c.format);
    EXPECT_EQ(sample->length, frames);
    EXPECT_EQ(sample->hertz, 22050);
    ASSERT_EQ(sample->Bytes(), static_cast<int64_t>(pcm.size()));
    EXPECT_EQ(std::memcmp(sample->samples, pcm.data(), pcm.size()), 0);
  }
}

TEST_F(LoadMusicSampleTest, RefusesWhatASampleCannotHold) {
  MvDecodingInit();
  WavLayout spec;
  spec.bits = 24;
  EXPECT_EQ(LoadMusicSample(Write(spec, std::vector<uint8_t>(600, 1), "24.wav")), nullptr);
  EXPECT_EQ(LoadMusicSample(dir_.File("missing.wav")), nullptr);
  EXPECT_EQ(LoadMusicSample(""), nullptr);
}

// The platform's LoadSound goes through the front end's sample loader and the current driver.
TEST_F(LoadMusicSampleTest, ThePlatformLoadsSoundsThroughTheFrontEnd) {
  MvDecodingInit();
  WavLayout spec;
  spec.channels = 1;
  const std::string path = Write(spec, SamplesToBytes(Sine16(4410, 1, 1000.0, 0.5)), "tone.wav");
  ASSERT_EQ(SetAudioDriver("render"), 1);
  TSoundPtr sound = LoadSound(path, 0);
  ASSERT_NE(sound, nullptr);
  auto& mv = static_cast<TMvSound&>(*sound);
  EXPECT_EQ(mv._audiosample->length, 4410);
  TChannelPtr channel = PlaySound(sound);
  EXPECT_EQ(ChannelPlaying(channel), 1);
  EXPECT_NEAR(MaxAbs(Render()), 0.5, 0.01);
  StopChannel(channel);
  EXPECT_EQ(ChannelPlaying(channel), 0);
  channel.reset();
  sound.reset();
  EXPECT_TRUE(RenderUntilReaped());
}

}  // namespace
