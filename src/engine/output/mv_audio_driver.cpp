/*
 * Shared behaviour of every driver: AllocChannel hands each new channel to the registry, and the
 * remaining defaults answer as an output that cannot rewind, report positions or fail.
 */
#include "engine/output/mv_audio_driver.h"

#include "engine/mix/channel_registry.h"
#include "engine/core/debug_log.h"
#include "engine/mix/mv_channel.h"

IMvChannel* IMvAudioDriver::AllocChannel() {
  auto* channel = new IMvChannel;
  RegisterChannel(channel);
  // Counted after RegisterChannel, so the logged number includes this new channel.
  DebugLog("AllocChannel #=", CountChannels());
  return channel;
}

bool IMvAudioDriver::Rewind(bool /*jump*/) { return false; }
bool IMvAudioDriver::HeardMixFrame(int64_t* /*frame*/) { return false; }
int IMvAudioDriver::PlayedMixFrame(int64_t* /*frame*/) { return -1; }
OutputHealth IMvAudioDriver::Health() { return OutputHealth::Running; }
std::string IMvAudioDriver::Notice() { return std::string(); }
void IMvAudioDriver::SetStartWait(int /*milliseconds*/) {}

void Mv_DeleteDriver(IMvAudioDriver* driver) { delete driver; }
