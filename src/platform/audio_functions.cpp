/*
 * Free functions that forward each call to the current audio driver (CurrentAudioDriver) or to the
 * given sound or channel, checking for null first so that callers can pass one result straight
 * into the next call.
 */
#include "platform/audio_functions.h"

#include "platform/t_audio_driver.h"

// A null sample answers null as well, without asking the driver.
TSoundPtr CreateSound(const TAudioSamplePtr& sample, int flags) {
  TAudioDriver* driver = CurrentAudioDriver();
  return driver && sample ? driver->CreateSound(sample, flags) : nullptr;
}

TSoundPtr LoadSound(const std::string& url, int flags) {
  TAudioDriver* driver = CurrentAudioDriver();
  return driver ? driver->LoadSound(url, flags) : nullptr;
}

TChannelPtr AllocChannel() {
  TAudioDriver* driver = CurrentAudioDriver();
  return driver ? driver->AllocChannel() : nullptr;
}

// A null sound answers null; otherwise the sound's own Play decides which channel it answers.
TChannelPtr PlaySound(const TSoundPtr& sound, const TChannelPtr& channel) {
  return sound ? sound->Play(channel) : nullptr;
}

TChannelPtr CueSound(const TSoundPtr& sound, const TChannelPtr& channel) {
  return sound ? sound->Cue(channel) : nullptr;
}

int StopChannel(const TChannelPtr& channel) { return channel ? channel->Stop() : 0; }
// Pause and resume both go through SetPaused, with 1 and 0.
int PauseChannel(const TChannelPtr& channel) { return channel ? channel->SetPaused(1) : 0; }
int ResumeChannel(const TChannelPtr& channel) { return channel ? channel->SetPaused(0) : 0; }
int SetChannelVolume(const TChannelPtr& channel, float volume) { return channel ? channel->SetVolume(volume) : 0; }
int SetChannelPan(const TChannelPtr& channel, float pan) { return channel ? channel->SetPan(pan) : 0; }
int SetChannelDepth(const TChannelPtr& channel, float depth) { return channel ? channel->SetDepth(depth) : 0; }
int SetChannelRate(const TChannelPtr& channel, float rate) { return channel ? channel->SetRate(rate) : 0; }
int ChannelPlaying(const TChannelPtr& channel) { return channel ? channel->Playing() : 0; }
