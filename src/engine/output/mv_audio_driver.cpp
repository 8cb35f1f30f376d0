#include "engine/output/mv_audio_driver.h"

#include "engine/mix/channel_registry.h"
#include "engine/core/debug_log.h"
#include "engine/mix/mv_channel.h"

IMvChannel* IMvAudioDriver::AllocChannel() {
  auto* channel = new IMvChannel;
  RegisterChannel(channel);
  DebugLog("AllocChannel #=", CountChannels());
  return channel;
}

void Mv_DeleteDriver(IMvAudioDriver* driver) { delete driver; }
