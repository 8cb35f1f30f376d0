// DumbPlayer: the music source for tracker modules (IT, XM, MOD, S3M), loaded and rendered by
// DUMB to signed 16-bit stereo at 44100 Hz. Besides bytes, frames and milliseconds it knows the
// module's own positions: unit 4 (pattern row) and unit 5 (order).
//
// Threads: like every source it is driven by one caller at a time (the holder of its gate); the
// base's atomic fields, and the order and row the renderer reached, may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"

struct DUH;
struct DUH_SIGRENDERER;
struct DUMBFILE;
struct DUMB_IT_SIGRENDERER;
struct DUMB_IT_SIGDATA;

class DumbPlayer final : public IMvMusic {
 public:
  // 65536 / 44100: DUMB time units (1/65536 s) per output frame, as a float.
  static constexpr float kStep = 65536.0f / 44100.0f;
  // Output bytes per DUMB time unit: 44100 * 4 / 65536.
  static constexpr double kBytesPerUnit = 2.691650390625;

  DumbPlayer();

  int32_t FillBuffer(uint8_t* buffer, int32_t bytes) override;
  int64_t Seek(int64_t target, int32_t unit) override;
  // The first seek at or beyond 30 s builds DUMB's checkpoints (a silent pass over the song).
  bool SeekIsSlow(int64_t target, int32_t unit) const override;
  int64_t GetLength(int32_t unit) override;
  int64_t GetPosition(int32_t unit) override;
  // The module's format: "IT", "XM", "MOD" or "S3M".
  StoredFormat Stored() const override;

 private:
  friend MvRef<DumbPlayer> LoadDumb(IMvStream* stream, std::string* why,
                                    const std::function<bool(double songSeconds)>& check);
  ~DumbPlayer() override;

  // Makes the renderer current with its loop callback. The previous one is ended at once, or,
  // while a render call is running (the loop callback seeks inside it), after that call.
  void Install(DUH_SIGRENDERER* renderer);
  void EndRetired();
  // Copies the renderer's order and row into order_ and row_ (by the caller driving the source).
  void PublishPosition();
  static int LoopCallback(void* data);
  // The DUMB position (time units) a seek by bytes, frames or milliseconds goes to, within the
  // song; -1 for another unit.
  long DumbPositionOf(int64_t target, int32_t unit, int64_t* frames = nullptr) const;

  const char* format_ = "";  // the reader that read the module, set by the loader
  DUH* module_ = nullptr;
  DUMBFILE* input_ = nullptr;  // the input the module was read from; open until destruction
  DUH_SIGRENDERER* renderer_ = nullptr;
  DUMB_IT_SIGRENDERER* itRenderer_ = nullptr;
  DUMB_IT_SIGDATA* itData_ = nullptr;
  float step_ = kStep;
  MvStreamPtr stream_;  // owned once loaded
  bool rendering_ = false;
  // DUMB's checkpoint interval (30 s in its time units): a seek before it needs no checkpoints.
  static constexpr long kCheckpointUnits = 30L * 65536;
  std::atomic<bool> checkpointsBuilt_{false};  // by the first seek at or beyond kCheckpointUnits
  DUH_SIGRENDERER* retired_[4] = {};
  int retiredCount_ = 0;
  int64_t voicesEndedAtLoad_ = 0;
  // The order and row the renderer stands at after the last fill or seek: GetPosition answers
  // these, never the renderer, which the driving thread may replace meanwhile.
  std::atomic<int32_t> order_{0};
  std::atomic<int32_t> row_{0};  // the resampler guard's count when loaded, for the log
  // DUMB's mixing buffer (interleaved stereo, 24-bit samples), kept across FillBuffer calls;
  // grown only for a request larger than any before.
  static constexpr long kMixFrames = 4096;
  int** mix_ = nullptr;  // DUMB's sample_t** (sample_t is int)
  long mixFrames_ = 0;
};

// Asked once DUMB has played the song through and knows its length (seconds); false refuses the
// module. It may read the stream.
using DumbSongCheck = std::function<bool(double songSeconds)>;

// Loads a module from the stream (positioned anywhere). On success the player owns the stream;
// on rejection ("Dumb rejected") it returns null and leaves the stream open for the next loader;
// for content recognised as a module, why ("module: damaged pattern data") goes to *why.
MvRef<DumbPlayer> LoadDumb(IMvStream* stream, std::string* why = nullptr, const DumbSongCheck& check = {});
