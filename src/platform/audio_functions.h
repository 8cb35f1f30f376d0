// The platform's sound and channel functions. Sounds and channels come from the current audio
// driver (SetAudioDriver); with no current driver the factories answer null. The channel
// functions accept null and then answer 0.
//
// API for programs that embed the engine; mvplayer does not use it: it reaches its channels through the front end
// (engine/frontend/channel_functions.h) and selects its driver with SetAudioDriver
// (platform/t_audio_driver.h).
#pragma once

#include <string>

#include "platform/t_audio_sample.h"
#include "platform/t_channel.h"
#include "platform/t_sound.h"

TSoundPtr CreateSound(const TAudioSamplePtr& sample, int flags = 0);
TSoundPtr LoadSound(const std::string& url, int flags = 0);
TChannelPtr AllocChannel();

// Bind a sound to channel (or to a new channel when channel is null or not the driver's own).
TChannelPtr PlaySound(const TSoundPtr& sound, const TChannelPtr& channel = nullptr);
TChannelPtr CueSound(const TSoundPtr& sound, const TChannelPtr& channel = nullptr);

int StopChannel(const TChannelPtr& channel);
int PauseChannel(const TChannelPtr& channel);
int ResumeChannel(const TChannelPtr& channel);
int SetChannelVolume(const TChannelPtr& channel, float volume);
int SetChannelPan(const TChannelPtr& channel, float pan);
int SetChannelDepth(const TChannelPtr& channel, float depth);
int SetChannelRate(const TChannelPtr& channel, float rate);
int ChannelPlaying(const TChannelPtr& channel);
