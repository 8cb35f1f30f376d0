/*
 * Forwards platform channel calls to the engine channel. Each setter reads the engine's value
 * before and after the call and, through HearAtOnce, drops the queued output only when a playing
 * channel really changed. HoldMusic and HoldSound keep held_ in step with whichever of _music or
 * _sound is set. The destructor gives back held_ first, then frees the engine channel by the path
 * that matches how it was obtained.
 */
#include "engine/frontend/t_mv_channel.h"

#include "engine/mix/mem_audio_stream.h"
#include "engine/mix/mv_channel.h"
#include "engine/frontend/t_mv_sound.h"
#include "engine/frontend/t_mv_driver.h"

namespace {

// Drops the queued output when a change was made to what `channel` sounds like while it plays.
void HearAtOnce(IMvChannel* channel, bool changed) {
  // An unchanged setting, or a channel whose Playing() is not 1, leaves the queued output alone.
  if (changed && channel->Playing() == 1) RewindOutput();
}

}  // namespace

TMvChannel::~TMvChannel() {
  held_.reset();
  if (_channel) {
    // A streaming channel came through AdoptStream and is not registered, so it is deleted here
    // instead of being handed to Mv_ReleaseChannel.
    if (streaming_) {
      // Stops and joins its worker, then gives back its own source reference.
      delete static_cast<MemAudioStream*>(_channel);
    } else {
      Mv_ReleaseChannel(_channel);
    }
    _channel = nullptr;
  }
  _nextMusic.clear();
  _music.reset();
  _sound.reset();
}

// A null music leaves held_ null; the sound is dropped so that the object stands for one of the
// two at a time.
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

// Passing null clears both _channel and streaming_.
void TMvChannel::AdoptStream(IMvChannel* stream) {
  _channel = stream;
  streaming_ = stream != nullptr;
}

int TMvChannel::Stop() {
  if (!_channel) return 0;
  // Read before Stop, since afterwards the channel no longer reports playing; the queue is dropped
  // only if it was playing.
  const bool wasPlaying = _channel->Playing() == 1;
  _channel->Stop();
  if (wasPlaying) RewindOutput();
  return 0;
}
int TMvChannel::SetPaused(int paused) {
  if (!_channel) return 0;
  // Pausing a playing channel or resuming a paused one rewinds; repeating the current state does
  // not.
  const int32_t before = _channel->Playing();
  _channel->SetPaused(paused);
  if (_channel->Playing() != before) RewindOutput();
  return 0;
}
int TMvChannel::SetVolume(float volume) {
  if (!_channel) return 0;
  const float before = _channel->volume.load();
  _channel->SetVolume(volume);
  HearAtOnce(_channel, _channel->volume.load() != before);
  return 0;
}
int TMvChannel::SetPan(float pan) {
  if (!_channel) return 0;
  // Pan is compared through the gains it produces, so a pan giving the same left and right gains
  // rewinds nothing.
  const double left = _channel->resampler.controls.gainLeft.load();
  const double right = _channel->resampler.controls.gainRight.load();
  _channel->SetPan(pan);
  HearAtOnce(_channel, _channel->resampler.controls.gainLeft.load() != left || _channel->resampler.controls.gainRight.load() != right);
  return 0;
}
int TMvChannel::SetDepth(float depth) {
  // Depth is forwarded without any rewind.
  if (_channel) _channel->SetDepth(depth);
  return 0;
}
int TMvChannel::SetRate(float rate) {
  if (!_channel) return 0;
  const float before = _channel->rate.load();
  _channel->SetRate(rate);
  HearAtOnce(_channel, !(_channel->rate.load() == before));
  return 0;
}
int TMvChannel::Playing() { return _channel ? _channel->Playing() : 0; }
int TMvChannel::Lock() { return 0; }
int TMvChannel::Unlock() { return 0; }
int TMvChannel::SetChannelRateAdjuster(double amount) {
  if (_channel) Mv_SetChannelRateAdjuster(_channel, amount);
  return 0;
}
