// An engine playback channel as a platform channel. While _music or _sound is set, this object
// holds one reference on that music's source or that sound's engine sound. Destroying it gives
// that back and hands the engine channel to the registry, which frees it once it no longer
// plays (a playing channel keeps playing). Application thread only.
#pragma once

#include <deque>
#include <memory>

#include "platform/t_channel.h"
#include "engine/decoders/mv_ref.h"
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
  // (RewindOutput), so that it is heard at once; setting what is already set changes nothing.
  int Stop() override;
  int SetPaused(int paused) override;
  int SetVolume(float volume) override;
  int SetPan(float pan) override;
  int SetDepth(float depth) override;
  int SetRate(float rate) override;
  int Playing() override;  // the engine channel's playing flag
  int SetChannelRateAdjuster(double amount);

  // API for programs that embed the engine; mvplayer does not use them. Nothing to lock: both do nothing and answer 0.
  int Lock();
  int Unlock();

  std::shared_ptr<TMvSound> _sound;  // the sound last cued here
  IMvChannel* _channel = nullptr;    // the engine channel
  TMusicPtr _music;                  // the music this channel was made for (or went on to)
  std::deque<TMusicPtr> _nextMusic;  // cued to follow _music without a gap, in order (gapless_cue.h)

  // Makes this object stand for `music` (dropping any sound), with a reference on its source.
  void HoldMusic(const TMusicPtr& music);
  // Makes this object stand for `sound` (dropping any music), with a reference on its engine
  // sound.
  void HoldSound(const std::shared_ptr<TMvSound>& sound);

  // Takes a streaming channel as _channel. It is not in the registry, so this object frees
  // it itself when destroyed.
  void AdoptStream(IMvChannel* stream);
  bool IsStream() const { return streaming_; }

 private:
  MvRef<IMvMusic> held_;  // the reference that goes with _music or _sound
  bool streaming_ = false;
};

using TMvChannelPtr = std::shared_ptr<TMvChannel>;
