// The engine's one locking primitive: a recursive, initially unowned mutex with an unbounded
// wait. Also BasicLockable, so std::lock_guard / std::unique_lock work on it.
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
