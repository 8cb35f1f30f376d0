/*
 * Copies a source's PCM into a caller's memory area on a worker thread, one chunk at a time,
 * instead of mixing it. Mv_CreateMemAudioStream sets up the stream and starts the worker. FillStep
 * sleeps on the condition variable until the stream is playing and the source's status is
 * non-zero, then fills one chunk under the source's gate. finished_ ends the loop; it is set by
 * Stop, by a short fill or by reaching the length.
 */
#include "engine/mix/mem_audio_stream.h"

#include <algorithm>

#include "engine/core/debug_log.h"

namespace {
constexpr int32_t kAboveNormal = 1;
}

MemAudioStream* Mv_CreateMemAudioStream(IMvMusic* source, uint8_t* destination) {
  if (!source) return nullptr;
  auto* stream = new MemAudioStream;
  DebugLog("MemAudioStream create!");
  stream->SwapSource(MvRef<IMvMusic>(source));
  stream->channels.store(source->GetChannels());
  stream->bits.store(source->GetBits());
  stream->sampleRate.store(source->GetSampleRate());
  stream->finished_.store(0);
  stream->destination_ = destination;
  stream->chunkBytes_ = MemAudioStream::kChunkBytes;
  // A negative source length becomes 0, so the first FillStep finds no room and finishes.
  stream->limit_ = std::max<int64_t>(source->length.load(), 0);
  source->SetLoopMode(0);
  source->SetStatus(1);
  stream->thread_.Start(stream);
  stream->SetPaused(0);
  return stream;
}

MemAudioStream::~MemAudioStream() {
  DebugLog("~MemAudioStream");
  // Only a worker that is still running needs Stop's wake-up and join; Close runs either way.
  if (finished_.load() == 0) Stop();
  thread_.Close();
}

void MemAudioStream::Stop() {
  {
    // finished_ is set under waitMutex_, so the worker cannot test its wait predicate, miss the
    // change and then sleep with nobody left to wake it.
    std::lock_guard<std::mutex> lock(waitMutex_);
    finished_.store(1);
  }
  wake_.notify_all();
  thread_.Join();
  DebugLog("Memory stream stopped!");
}

void MemAudioStream::SetPaused(int32_t paused) {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    playing.store(paused != 0 ? 0 : 1);
    if (paused == 0) {
      if (IMvMusic* src = source.Get()) src->SetStatus(1);
    }
  }
  wake_.notify_all();
}

int32_t MemAudioStream::Playing() { return finished_.load() == 0 ? 1 : 0; }

int64_t MemAudioStream::GetPosition(int32_t unit) {
  IMvMusic* src = source.Get();
  return src ? src->GetPosition(unit) : 0;
}

int32_t MemAudioStream::ThreadProc() {
  thread_.SetPriority(kAboveNormal);
  DebugLog("MemAudioStream ThreadProc!");
  while (finished_.load() == 0) FillStep();
  DebugLog("exiting thread!");
  return 0;
}

void MemAudioStream::FillStep() {
  IMvMusic* src = source.Get();
  {
    std::unique_lock<std::mutex> lock(waitMutex_);
    wake_.wait(lock, [&] { return finished_.load() != 0 || (playing.load() != 0 && src && src->GetStatus() != 0); });
  }
  if (finished_.load() != 0) return;
  const int64_t written = written_.load();
  const int64_t room = limit_ - written;
  if (!destination_ || room <= 0) {
    finished_.store(1);
    return;
  }
  // Example: with limit 100000 and 88200 bytes written, room is 11800, so the request is 11800
  // rather than 44100.
  const int32_t request = static_cast<int32_t>(std::min<int64_t>(chunkBytes_, room));
  int32_t delivered;
  {
    SourceGate::Hold hold(src->gate);
    delivered = src->FillBuffer(destination_ + written, request);
  }
  // Clamping keeps written_ from moving backwards or past the request when FillBuffer returns a
  // negative or oversized count.
  delivered = std::clamp(delivered, 0, request);
  written_.store(written + delivered);
  // Fewer bytes than asked: the source has run dry. The length reached: anything more is cut.
  if (delivered < request || written + delivered >= limit_) finished_.store(1);
}
