#include "mv_audio_driver.h"

#include "channel_registry.h"
#include "debug_log.h"
#include "mv_channel.h"

IMvChannel* IMvAudioDriver::AllocChannel() {
  auto* channel = new IMvChannel;
  RegisterChannel(channel);
  DebugLog("AllocChannel #=", CountChannels());
  return channel;
}

void Mv_DeleteDriver(IMvAudioDriver* driver) { delete driver; }
