// WorkerThread: the small thread record of a streaming channel, and ThreadStart, the routine the
// thread runs (a channel's ThreadProc).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class IMvChannel;

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread() { Close(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts a thread running ThreadStart(target) at once.
  void Start(IMvChannel* target);
  // Waits for the thread without a time limit; answers its exit code. Does nothing (answers the
  // last code) when it is not running or when called from the thread itself.
  uint32_t Join();
  // Join if running.
  void Close();
  // Best effort: priority follows the usual scale (-2 lowest .. 0 normal .. 2 highest) and maps to
  // the thread's nice value (priority p -> nice -p). Writes "thread priority=" with the priority
  // actually obtained, read back from the system. Must be called by the thread itself or after
  // it has started.
  void SetPriority(int32_t priority);

  bool running() const { return running_.load(); }
  uint32_t threadId() const { return threadId_.load(); }

 private:
  std::thread handle_;
  std::atomic<uint32_t> threadId_{0};  // the kernel's id of the thread, set by the thread itself
  std::atomic<bool> running_{false};
  std::atomic<uint32_t> exitCode_{0};
};

// Writes "Entered ThreadProc" and answers channel->ThreadProc(), or 0 for a null channel.
uint32_t ThreadStart(IMvChannel* channel);
