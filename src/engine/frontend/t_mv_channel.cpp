#include "engine/frontend/t_mv_channel.h"

#include "engine/mix/mem_audio_stream.h"
#include "engine/mix/mv_channel.h"
#include "engine/frontend/t_mv_sound.h"

TMvChannel::~TMvChannel() {
  held_.reset();
  if (_channel) {
    if (streaming_) {
      // Stops and joins its worker, then gives back its own source reference.
      delete static_cast<MemAudioStream*>(_channel);
    } else {
      Mv_ReleaseChannel(_channel);
    }
    _channel = nullptr;
  }
  _music.reset();
  _sound.reset();
}

void TMvChannel::HoldMusic(const TMusicPtr& music) {
  held_ = music ? music->Music : nullptr;
  _sound.reset();
  _music = music;
}

void TMvChannel::HoldSound(const std::shared_ptr<TMvSound>& sound) {
  held_ = sound ? sound->_sound : nullptr;
  _music.reset();
  _sound = sound;
}

void TMvChannel::AdoptStream(IMvChannel* stream) {
  _channel = stream;
  streaming_ = stream != nullptr;
}

int TMvChannel::Stop() {
  if (_channel) _channel->Stop();
  return 0;
}
int TMvChannel::SetPaused(int paused) {
  if (_channel) _channel->SetPaused(paused);
  return 0;
}
int TMvChannel::SetVolume(float volume) {
  if (_channel) _channel->SetVolume(volume);
  return 0;
}
int TMvChannel::SetPan(float pan) {
  if (_channel) _channel->SetPan(pan);
  return 0;
}
int TMvChannel::SetDepth(float depth) {
  if (_channel) _channel->SetDepth(depth);
  return 0;
}
int TMvChannel::SetRate(float rate) {
  if (_channel) _channel->SetRate(rate);
  return 0;
}
int TMvChannel::Playing() { return _channel ? _channel->Playing() : 0; }
int TMvChannel::Lock() { return 0; }
int TMvChannel::Unlock() { return 0; }
int TMvChannel::SetChannelRateAdjuster(double amount) {
  if (_channel) Mv_SetChannelRateAdjuster(_channel, amount);
  return 0;
}
