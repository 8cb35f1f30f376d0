// MemAudioStream: a channel that is not mixed. Its worker thread pulls the source's PCM, in the
// source's own format, into a memory area named by the creator, 44100 bytes per fill, until the
// source delivers less than asked or the source's length has been written. Never registered.
//
// Threads: the creator's thread (creation, Stop, SetPaused, queries, destruction) and the worker
// (ThreadProc, FillStep). While paused, or while the source's status is 0, the worker sleeps on a
// condition variable until SetPaused(0) or Stop wakes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/mix/mv_channel.h"
#include "engine/mix/worker_thread.h"

class MemAudioStream final : public IMvChannel {
 public:
  // Writes "~MemAudioStream", stops a running worker, then the channel part releases the source.
  ~MemAudioStream() override;

  void Stop() override;                     // ends the worker and waits for it
  void SetPaused(int32_t paused) override;  // non-zero: worker idles; 0: continues (source status 1)
  void SetVolume(float) override {}
  void SetPan(float) override {}
  void SetDepth(float) override {}
  void SetRate(float) override {}
  int32_t Playing() override;                    // 1 until finished or stopped
  int64_t GetPosition(int32_t unit) override;    // the source's position, every unit
  void Seek(int64_t, int32_t) override {}
  int32_t ThreadProc() override;

  // One fill of at most chunkBytes (never past the source's length in bytes).
  void FillStep();

  int32_t Finished() const { return finished_.load(); }
  // Bytes written at the destination so far (how far `destination` has advanced).
  int64_t Written() const { return written_.load(); }

  static constexpr int32_t kChunkBytes = 44100;

 private:
  friend MemAudioStream* Mv_CreateMemAudioStream(IMvMusic* source, uint8_t* destination);
  MemAudioStream() = default;

  WorkerThread thread_;
  std::atomic<int32_t> finished_{0};
  int32_t chunkBytes_ = kChunkBytes;
  uint8_t* destination_ = nullptr;  // start of the area; the worker writes at destination_ + written_
  std::atomic<int64_t> written_{0};
  int64_t limit_ = 0;  // the source's length in bytes at creation
  std::mutex waitMutex_;
  std::condition_variable wake_;
};

// Creates the stream (one reference taken on the source), switches the source's looping off,
// starts the worker and unpauses. The destination must have room for the source's length in
// bytes. Null source: null.
MemAudioStream* Mv_CreateMemAudioStream(IMvMusic* source, uint8_t* destination);
