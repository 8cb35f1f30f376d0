// MvAtomicRef<T>: a counted reference (as MvRef holds it) that one thread replaces while others
// read it without a lock: a playback channel's reference on its source, which the application
// swaps when it cues another source and the audio thread reads on every block.
//
// Threads: Get from any thread; Exchange and destruction only by the owner, serialised by the
// owner's lock (for a channel, the registry lock, which the mix pass also holds while it uses
// the source, so that a source it is reading is never given back under it).
#pragma once

#include <atomic>
#include <utility>

#include "engine/decoders/mv_ref.h"

template <typename T>
class MvAtomicRef {
 public:
  MvAtomicRef() = default;
  MvAtomicRef(const MvAtomicRef&) = delete;
  MvAtomicRef& operator=(const MvAtomicRef&) = delete;
  ~MvAtomicRef() { Exchange(nullptr); }

  T* Get() const { return ptr_.load(); }
  // Holds next from now on and answers the reference held before (empty when there was none).
  MvRef<T> Exchange(MvRef<T> next) { return MvRef<T>::Adopt(ptr_.exchange(next.Detach())); }

 private:
  std::atomic<T*> ptr_{nullptr};
};
