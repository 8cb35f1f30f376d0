// A playing voice as the platform's channel functions see it. Audio drivers provide the
// concrete type; every operation answers 0 except Playing.
#pragma once

#include <memory>

class TChannel {
 public:
  virtual ~TChannel() = default;

  virtual int Stop() = 0;
  virtual int SetPaused(int paused) = 0;  // 1 pauses; any other value resumes
  virtual int SetVolume(float volume) = 0;
  virtual int SetPan(float pan) = 0;  // -1 left .. 1 right
  virtual int SetDepth(float depth) = 0;
  virtual int SetRate(float rate) = 0;
  virtual int Playing() = 0;  // 1 while it plays
};

using TChannelPtr = std::shared_ptr<TChannel>;
