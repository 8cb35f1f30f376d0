// An engine playback channel as a platform channel. While set, _sound and _music each stand
// for one reference this object holds on the engine sound or the music's source. Destroying
// it gives those back and hands the engine channel to the registry, which frees it once it no
// longer plays (a playing channel keeps playing). Application thread only.
#pragma once

#include <memory>

#include "platform/t_channel.h"
#include "engine/frontend/t_music.h"

class IMvChannel;
class TMvSound;

class TMvChannel final : public TChannel {
 public:
  TMvChannel() = default;
  TMvChannel(const TMvChannel&) = delete;
  TMvChannel& operator=(const TMvChannel&) = delete;
  ~TMvChannel() override;

  // Forwarded to the engine channel; 0 (and nothing) without one. A change to what a playing
  // channel sounds like (and pausing, resuming or stopping it) drops what the output has queued
  // (Mv_RewindOutput), so that it is heard at once; setting what is already set changes nothing.
  int Stop() override;
  int SetPaused(int paused) override;
  int SetVolume(float volume) override;
  int SetPan(float pan) override;
  int SetDepth(float depth) override;
  int SetRate(float rate) override;
  int Playing() override;  // the engine channel's playing flag
  int Lock();    // nothing; 0
  int Unlock();  // nothing; 0
  int SetChannelRateAdjuster(double amount);

  std::shared_ptr<TMvSound> _sound;
  IMvChannel* _channel = nullptr;
  TMusicPtr _music;

  // Takes a streaming channel as _channel. It is not in the registry, so this object frees
  // it itself when destroyed.
  void AdoptStream(IMvChannel* stream);
  bool IsStream() const { return streaming_; }

 private:
  bool streaming_ = false;
};

using TMvChannelPtr = std::shared_ptr<TMvChannel>;
