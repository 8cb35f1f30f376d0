// Driver objects and the engine's driver registry: AddDriver, SetDriver with its messages,
// the device driver instances and the default choice among them, CreateSound and AllocChannel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/mix/channel_registry.h"
#include "engine/frontend/engine_init.h"
#include "engine/output/mv_audio_driver.h"
#include "engine/mix/mv_channel.h"
#include "engine/frontend/mv_loader.h"
#include "engine/mix/mv_sound.h"
#include "platform/notify.h"
#include "support/own_pulse_server.h"
#include "support/pulse_monitor.h"
#include "engine/frontend/t_mv_channel.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "engine/frontend/t_mv_sound.h"
#include "engine/frontend/t_mv_stream_driver.h"

namespace {

class FakeEngineDriver final : public IMvAudioDriver {
 public:
  explicit FakeEngineDriver(int32_t result) : result_(result) {}
  int32_t Startup() override {
    ++startups;
    return result_;
  }
  int32_t Shutdown() override {
    ++shutdowns;
    return 1;
  }
  void Poll() override {}
  int startups = 0;
  int shutdowns = 0;

 private:
  int32_t result_;
};

// A TMvDriver over an engine driver the test owns.
std::shared_ptr<TMvDriver> MakeDriver(IMvAudioDriver* engine, const std::string& name) {
  auto driver = std::make_shared<TMvDriver>();
  driver->_driver = engine;
  driver->_name = name;
  return driver;
}

class NotifyLog {
 public:
  NotifyLog() {
    SetNotifyHandler([this](const std::string& text, int serious) { lines.push_back(text + "|" + std::to_string(serious)); });
  }
  ~NotifyLog() { SetNotifyHandler(nullptr); }
  std::vector<std::string> lines;
};

TEST(DriverRegistry, AddDriverIgnoresANullDriverAndAnEmptyName) {
  MvFrontendInit();
  const auto before = TMvStreamDriver::Map();
  FakeEngineDriver engine(1);
  EXPECT_EQ(TMvStreamDriver::AddDriver(nullptr, "some name"), 0);
  EXPECT_EQ(TMvStreamDriver::AddDriver(MakeDriver(&engine, "x"), ""), 0);
  EXPECT_EQ(TMvStreamDriver::Map(), before);
}

TEST(DriverRegistry, NamesDifferingOnlyInCaseKeepTheLaterDriver) {
  FakeEngineDriver first(1), second(1);
  auto a = MakeDriver(&first, "Case Test");
  auto b = MakeDriver(&second, "CASE TEST");
  TMvStreamDriver::AddDriver(a, "Case Test");
  TMvStreamDriver::AddDriver(b, "CASE TEST");
  EXPECT_EQ(TMvStreamDriver::Map().count("case test"), 1u);
  EXPECT_EQ(TMvStreamDriver::Find("case TEST"), b);
  EXPECT_EQ(TMvStreamDriver::Map().count("Case Test"), 0u);  // keys are lower case
}

// Each failure comes back with its reason for the caller to show; the registry itself tells
// the user nothing.
TEST(DriverRegistry, SetDriverAnswersEachFailureWithItsReason) {
  FakeEngineDriver good(1), bad(0);
  TMvStreamDriver::AddDriver(MakeDriver(&good, "Good Out"), "Good Out");
  TMvStreamDriver::AddDriver(MakeDriver(&bad, "Bad Out"), "Bad Out");
  NotifyLog notes;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();

  std::string why;
  EXPECT_EQ(TMvStreamDriver::SetDriver("GOOD out", &why), 1);
  EXPECT_EQ(good.startups, 1);
  EXPECT_EQ(why, "");

  EXPECT_EQ(TMvStreamDriver::SetDriver("Bad OUT", &why), 0);
  EXPECT_EQ(bad.startups, 1);
  EXPECT_EQ(why, "Unable to start mvaudio audio stream driver \"Bad OUT\"");
  EXPECT_EQ(SetAudioStreamDriver("No Such Thing", &why), 0);
  EXPECT_EQ(why, "Unable to find mvaudio audio driver \"No Such Thing\"");
  EXPECT_EQ(SetAudioStreamDriver("missing"), 0);  // without a place for the reason

  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(notes.lines.empty());
}

TEST(DriverRegistry, TheEngineInitialisationRegistersEachDeviceDriverOnce) {
  MvEngineInit();
  for (const char* name : {"MV PulseAudio", "MV RtAudio"}) {
    SCOPED_TRACE(name);
    std::shared_ptr<TMvDeviceDriver> instance = TMvDeviceDriver::Create(name);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->Name(), name);
    EXPECT_NE(instance->_driver, nullptr);
    EXPECT_EQ(TMvStreamDriver::Find(name), instance);
    EXPECT_EQ(TMvDeviceDriver::Create(std::string(name) + ""), instance);
    // Also one of the platform's drivers.
    bool listed = false;
    for (TAudioDriver* d = TAudioDriver::First(); d; d = d->Next()) listed = listed || d == instance.get();
    EXPECT_TRUE(listed);
  }
  EXPECT_EQ(TMvDeviceDriver::Create("MV Nothing"), nullptr);
  // The loaders came after them, in their fixed order.
  ASSERT_FALSE(MvLoader::List().empty());
}

// The commands that only decode never touch the sound devices.
TEST(DriverRegistry, DecodingInitialisationRegistersNoDriver) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MvDecodingInit();
        const bool ok = !MvLoader::List().empty() && TMvStreamDriver::Map().empty() && TAudioDriver::First() == nullptr;
        MvEngineInit();  // still possible afterwards
        std::_Exit(ok && TMvStreamDriver::Find("MV RtAudio") && TMvStreamDriver::Find("MV PulseAudio") ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(DriverRegistry, SetDriverStartsADeviceDriverByAnyCase) {
  MV_REQUIRE_PULSE_SERVER();
  MvEngineInit();
  for (const char* name : {"MV PULSEAUDIO", "mv rtaudio"}) {
    SCOPED_TRACE(name);
    NotifyLog notes;
    std::string why;
    EXPECT_EQ(SetAudioStreamDriver(name, &why), 1) << why;
    EXPECT_TRUE(notes.lines.empty());
    // Running: a second start answers 1 at once.
    EXPECT_EQ(TMvDeviceDriver::Create(name)->Startup(), 1);
    TMvDeviceDriver::Create(name)->Shutdown();
  }
}

TEST(DriverRegistry, ThePlatformSelectsADeviceDriverByName) {
  MV_REQUIRE_PULSE_SERVER();
  MvEngineInit();
  EXPECT_EQ(SetAudioDriver("mv pulseaudio"), 1);
  EXPECT_EQ(CurrentAudioDriver(), TMvDeviceDriver::Create("MV PulseAudio").get());
  // Selecting it again shuts it down and starts it again.
  EXPECT_EQ(SetAudioDriver("MV PulseAudio"), 1);
  EXPECT_EQ(CurrentAudioDriver()->Shutdown(), 1);
}

// The default choice: the sound server's driver when a server answers, the one for ALSA and
// JACK devices when none does (and then nothing but that is said: no device).
TEST(DriverRegistry, TheDefaultChoiceFollowsWhetherASoundServerAnswers) {
  MV_REQUIRE_PULSE_SERVER();
  MvEngineInit();
  SetOutputStartWait(0);
  ASSERT_EQ(SelectOutputDriver(kDefaultOutputDriver), 1);
  EXPECT_EQ(CurrentAudioDriver()->Name(), "MV PulseAudio");
  EXPECT_FALSE(KeepPreferredOutput()) << "already the server's driver";
  CurrentAudioDriver()->Shutdown();

  // A server of the test's own, gone when the choice is made and back later: the environment
  // is not touched while an output's threads may read it.
  {
    OwnServer server(MV_PULSE_SERVER_SCRIPT);
    ASSERT_TRUE(server.ok());
    server.Kill();
    setenv("JACK_NO_START_SERVER", "1", 1);
    ASSERT_EQ(SelectOutputDriver(kDefaultOutputDriver), 1);
    EXPECT_EQ(CurrentAudioDriver()->Name(), "MV RtAudio");
    // The server comes: a look after the output asked it moves playback to its driver.
    ASSERT_TRUE(server.Start());
    bool moved = false;
    for (int i = 0; i < 40 && !moved; ++i) {
      moved = KeepPreferredOutput();
      if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(CurrentAudioDriver()->Name(), "MV PulseAudio");
    CurrentAudioDriver()->Shutdown();
    // The server is asked on a thread of its own, which gives up within half a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  SetOutputStartWait(3000);
}

TEST(TMvDriver, CreateSoundDescribesTheSampleToTheEngine) {
  struct Case {
    int32_t format, channels, bits, frameBytes;
  };
  const Case cases[] = {{1, 1, 8, 1}, {2, 1, 16, 2}, {3, 1, 16, 2}, {4, 2, 8, 2}, {5, 2, 16, 4}, {6, 2, 16, 4}};
  FakeEngineDriver engine(1);
  auto driver = MakeDriver(&engine, "sounds");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TAudioSamplePtr sample = CreateAudioSample(1000, 22050, c.format);
    TSoundPtr sound = driver->CreateSound(sample, 0);
    ASSERT_NE(sound, nullptr);
    auto* mv = dynamic_cast<TMvSound*>(sound.get());
    ASSERT_NE(mv, nullptr);
    ASSERT_NE(mv->_sound, nullptr);
    auto* engineSound = static_cast<IMvSound*>(mv->_sound.get());
    EXPECT_EQ(engineSound->GetChannels(), c.channels);
    EXPECT_EQ(engineSound->GetBits(), c.bits);
    EXPECT_EQ(engineSound->GetSampleRate(), 22050);
    EXPECT_EQ(engineSound->GetLength(kUnitBytes), 1000 * c.frameBytes);
    EXPECT_EQ(engineSound->data, sample->samples);  // read in place
    EXPECT_EQ(engineSound->GetRefCount(), 1);
    EXPECT_EQ(engineSound->GetLoopMode(), 0);
    EXPECT_EQ(mv->_audiosample, sample);
  }
  // Flag bit 0 is the loop flag.
  TSoundPtr looped = driver->CreateSound(CreateAudioSample(10, 8000, kFormatMono8), 1);
  EXPECT_EQ(static_cast<TMvSound&>(*looped)._sound->GetLoopMode(), 1);
}

TEST(TMvDriver, CreateSoundRefusesWhatItCannotDescribe) {
  FakeEngineDriver engine(1);
  auto driver = MakeDriver(&engine, "sounds");
  EXPECT_EQ(driver->CreateSound(nullptr, 0), nullptr);
  TAudioSamplePtr sample = CreateAudioSample(100, 8000, kFormatStereo16);
  sample->format = 7;
  EXPECT_EQ(driver->CreateSound(sample, 0), nullptr);
  sample->format = 0;
  EXPECT_EQ(driver->CreateSound(sample, 0), nullptr);
  sample->format = kFormatStereo16;
  sample->length = 101;  // claims more than it holds
  EXPECT_EQ(driver->CreateSound(sample, 0), nullptr);
}

TEST(TMvDriver, AllocChannelWrapsANewRegisteredEngineChannel) {
  FakeEngineDriver engine(1);
  auto driver = MakeDriver(&engine, "channels");
  const int32_t before = CountChannels();
  TChannelPtr channel = driver->AllocChannel();
  auto* mv = dynamic_cast<TMvChannel*>(channel.get());
  ASSERT_NE(mv, nullptr);
  EXPECT_NE(mv->_channel, nullptr);
  EXPECT_EQ(mv->_sound, nullptr);
  EXPECT_EQ(mv->_music, nullptr);
  EXPECT_EQ(CountChannels(), before + 1);
  EXPECT_EQ(mv->Playing(), 0);

  auto none = MakeDriver(nullptr, "none");
  EXPECT_EQ(none->AllocChannel(), nullptr);
  EXPECT_EQ(none->Startup(), 0);
  EXPECT_EQ(none->Name(), "none");
}

}  // namespace
