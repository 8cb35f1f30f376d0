/*
 * Runs posted seeks one at a time on a thread started at the first post. Post replaces any waiting
 * request, so only the latest runs. Run takes it under the mutex, seeks unlocked, then clears
 * running_ and notifies so Wait can see the worker idle. The static worker's destructor sets stop_
 * and joins once the running seek ends.
 */
#include "engine/frontend/slow_seek_worker.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/frontend/channel_functions.h"

namespace {

struct Request {
  TChannelPtr channel;
  int64_t position;
  int unit;
};

// Started at the first slow seek; stopped and joined at process exit (after the seek it runs).
class SlowSeekWorker {
 public:
  ~SlowSeekWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Post(Request request) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = std::move(request);
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
  }

  bool Wait(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Idle means nothing pending and nothing running; a request already taken but unfinished still
    // counts.
    return changed_.wait_for(lock, deadline, [this] { return !pending_ && !running_; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || pending_; });
      // With stop_ set while a request is still pending, that request runs before the loop
      // returns.
      if (!pending_) return;  // stopping with nothing left
      Request request = std::move(*pending_);
      pending_.reset();
      running_ = true;
      lock.unlock();
      SeekChannelNow(request.channel, request.position, request.unit);
      request.channel.reset();  // may end the channel: not under the worker's lock
      lock.lock();
      running_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Request> pending_;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
};

SlowSeekWorker& Worker() {
  static SlowSeekWorker worker;
  return worker;
}

}  // namespace

void PostSlowSeek(const TChannelPtr& channel, int64_t position, int unit) { Worker().Post({channel, position, unit}); }

bool WaitForSlowSeeks(std::chrono::milliseconds deadline) { return Worker().Wait(deadline); }
