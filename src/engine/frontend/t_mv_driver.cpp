/*
 * Keeps the process-wide current output in an atomic, so that any thread can rewind it or ask what
 * was heard, while Startup, Shutdown and destructors set and clear it. Startup passes the start
 * wait to the engine driver before starting it, and it publishes the driver only after a
 * successful start. CreateSound and AllocChannel wrap engine objects in front-end ones.
 */
#include "engine/frontend/t_mv_driver.h"

#include <atomic>
#include <utility>

#include "engine/output/mv_audio_driver.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "engine/frontend/t_mv_channel.h"
#include "engine/frontend/t_mv_sound.h"

namespace {

// Null until a driver starts.
std::atomic<IMvAudioDriver*> g_current{nullptr};
// Milliseconds; read at each Startup, so a change applies only to drivers started afterwards.
std::atomic<int> g_startWaitMs{3000};

}  // namespace

IMvAudioDriver* CurrentOutput() { return g_current.load(); }

void ForgetOutput(const IMvAudioDriver* driver) {
  IMvAudioDriver* expected = const_cast<IMvAudioDriver*>(driver);
  // Compare-exchange: forgetting a driver that is no longer current leaves the newer current
  // output in place.
  g_current.compare_exchange_strong(expected, nullptr);
}

bool RewindOutput(bool jump) {
  // Loaded once into a local, so the null test and the call use the same pointer.
  IMvAudioDriver* output = g_current.load();
  return output != nullptr && output->Rewind(jump);
}

bool HeardMixFrame(int64_t* frame) {
  IMvAudioDriver* output = g_current.load();
  return output != nullptr && output->HeardMixFrame(frame);
}

void SetOutputStartWait(int milliseconds) { g_startWaitMs.store(milliseconds); }

TMvDriver::~TMvDriver() {
  ForgetOutput(_driver);
  _name.clear();
}

std::string TMvDriver::Name() { return _name; }

int TMvDriver::Startup() {
  // Without an engine driver nothing starts and the current output stays as it was.
  if (!_driver) return 0;
  _driver->SetStartWait(g_startWaitMs.load());
  const int started = _driver->Startup();
  // A failed start leaves the previous current output in place.
  if (started != 0) g_current.store(_driver);
  return started;
}

int TMvDriver::Shutdown() {
  if (!_driver) return 0;
  // Forgotten first, so CurrentOutput stops answering this driver before its Shutdown runs.
  ForgetOutput(_driver);
  return _driver->Shutdown();
}

TSoundPtr TMvDriver::CreateSound(const TAudioSamplePtr& sample, int flags) {
  if (!sample) return nullptr;
  const int32_t format = sample->format;
  const int32_t channels = TAudioSample::Channels(format);
  const int32_t frameBytes = TAudioSample::BytesPerFrame(format);
  // A format outside the known ones yields zero channels or zero bytes per frame and is refused.
  if (channels == 0 || frameBytes == 0) return nullptr;
  // E.g. stereo 16-bit: frameBytes 4 times 8/2 gives 16 bits; mono 8-bit: 1 times 8 gives 8.
  const int32_t bits = frameBytes * (8 / channels);
  // Formats 3 and 6 are read like 2 and 5: the byte order is not passed on.
  const int64_t lengthBytes = sample->length * frameBytes;
  // E.g. 1000 frames of stereo 16-bit need 4000 bytes; a shorter buffer is refused.
  if (lengthBytes > sample->Bytes()) return nullptr;
  // The engine sound co-owns the sample: a channel may play it after the sound object is gone.
  MvRef<IMvSound> engineSound =
      Mv_CreateSound(channels, bits, sample->hertz, lengthBytes, sample->samples, flags, sample);
  if (!engineSound) return nullptr;
  auto sound = std::make_shared<TMvSound>();
  sound->_sound = std::move(engineSound);
  sound->_audiosample = sample;
  return sound;
}

TChannelPtr TMvDriver::AllocChannel() {
  if (!_driver) return nullptr;
  IMvChannel* engineChannel = _driver->AllocChannel();
  if (!engineChannel) return nullptr;
  auto channel = std::make_shared<TMvChannel>();
  // streaming_ stays false, so the destructor hands this registered channel to Mv_ReleaseChannel.
  channel->_channel = engineChannel;
  return channel;
}
