// IMvSound: a music source over a block of PCM already in memory (a loaded sample). It reads the
// block in place, honours the loop region the channel writes into it, reads backwards while the
// channel's rate step is negative, and keeps delivering whatever its status.
//
// Threads: fills come from a channel's Mix on the audio thread with the registry lock and the
// channel's mutex held; `mutex` is taken inside them (lock order: channel_registry.h).
#pragma once

#include <cstdint>

#include "engine/decoders/mv_music.h"
#include "engine/core/mv_mutex.h"

class IMvSound final : public IMvMusic {
 public:
  int32_t FillBuffer(uint8_t* buffer, int32_t length) override;
  // `position` is a frame number whatever `unit` says; answers the new byte position, the loop
  // start (past the end while looping) or 0 (past the end otherwise: status 0).
  int64_t Seek(int64_t position, int32_t unit) override;

  const uint8_t* data = nullptr;  // borrowed: the creator keeps it alive and unchanged
  MvMutex mutex;

 private:
  friend IMvSound* Mv_CreateSound(int32_t, int32_t, int32_t, int64_t, const void*, int32_t);
  friend void Mv_FreeSound(IMvSound*);
  IMvSound() = default;
  ~IMvSound() override;

  int32_t FillForward(uint8_t* buffer, int32_t length);
  int32_t FillBackward(uint8_t* buffer, int32_t length);
};

// A sound over lengthBytes bytes at data (borrowed). Flag bit 0 switches looping on. The new
// sound has a reference count of 0: the caller takes the first reference with Retain.
IMvSound* Mv_CreateSound(int32_t channels, int32_t bits, int32_t sampleRate, int64_t lengthBytes, const void* data,
                         int32_t flags);
// Destroys the sound (not its data); null does nothing. Also its disposal routine.
void Mv_FreeSound(IMvSound* sound);
