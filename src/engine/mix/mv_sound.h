// IMvSound: a music source over a block of PCM already in memory (a loaded sample). It reads the
// block in place, honours the loop region the channel writes into it, reads backwards while the
// channel's rate step is negative, and keeps delivering whatever its status.
//
// Threads: fills and seeks run with the sound's gate held (source_gate.h), one at a time, so the
// read position needs no lock of its own; the loop region and rate step are atomics the channel
// writes from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"

class IMvSound final : public IMvMusic {
 public:
  int32_t FillBuffer(uint8_t* buffer, int32_t bytes) override;
  // `target` is a frame number whatever `unit` says; answers the new byte position (see
  // IMvMusic::Seek). Past the end while looping it goes to the loop start; past the end
  // otherwise it stays there with status 0.
  int64_t Seek(int64_t target, int32_t unit) override;

  // Read in place and never changed; kept alive by `owner` when one was given, else by the
  // creator for as long as the sound exists.
  const uint8_t* data = nullptr;
  // The channel playing the sound writes these before every fill (the application thread may
  // write them too); they are the channel's, mirrored here because only this source uses them.
  std::atomic<int64_t> loopStart{0};   // bytes
  std::atomic<int64_t> loopLength{0};  // bytes
  std::atomic<double> rateStep{0.0};   // the channel's current resampling step

 private:
  friend MvRef<IMvSound> Mv_CreateSound(int32_t, int32_t, int32_t, int64_t, const void*, int32_t,
                                        std::shared_ptr<const void>);
  friend void Mv_FreeSound(IMvSound*);
  IMvSound() = default;
  ~IMvSound() override;

  int32_t FillForward(uint8_t* buffer, int32_t bytes);
  int32_t FillBackward(uint8_t* buffer, int32_t bytes);

  std::shared_ptr<const void> owner_;  // keeps `data` alive; dropped after the sound is gone
};

// A sound over lengthBytes bytes at data. Flag bit 0 switches looping on. `owner`, when given,
// keeps the data alive for as long as the sound exists (a channel may play the sound after
// everything else that held the data has let go); otherwise the caller must. The answer holds
// the sound's first reference.
MvRef<IMvSound> Mv_CreateSound(int32_t channels, int32_t bits, int32_t sampleRate, int64_t lengthBytes,
                               const void* data, int32_t flags, std::shared_ptr<const void> owner = nullptr);
// Destroys the sound (not its data); null does nothing. Also its disposal routine.
void Mv_FreeSound(IMvSound* sound);
