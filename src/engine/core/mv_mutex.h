// The engine's recursive mutex: initially unowned, with an unbounded wait. The channel
// registry's lock is an MvMutex; the other locks are std::mutex
// or the source gate (lock order in channel_registry.h). Also BasicLockable, so std::lock_guard / std::unique_lock work on it.
#pragma once

#include <memory>
#include <mutex>

class MvMutex {
 public:
  MvMutex() { Create(); }
  ~MvMutex() { Close(); }
  MvMutex(const MvMutex&) = delete;
  MvMutex& operator=(const MvMutex&) = delete;

  void Create();
  void Close();
  void Lock();
  void Unlock();

  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::unique_ptr<std::recursive_mutex> handle_;
};
