#include "engine/mix/worker_thread.h"

#include <cerrno>
#include <system_error>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/core/debug_log.h"
#include "engine/mix/mv_channel.h"

namespace {
uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
}  // namespace

uint32_t ThreadStart(IMvChannel* channel) {
  DebugLog("Entered ThreadProc");
  return channel ? static_cast<uint32_t>(channel->ThreadProc()) : 0;
}

void WorkerThread::Start(IMvChannel* target) {
  if (running_.load()) return;
  running_.store(true);
  try {
    handle_ = std::thread([this, target] {
      threadId_.store(CurrentThreadId());
      exitCode_.store(ThreadStart(target));
    });
  } catch (const std::system_error&) {
    running_.store(false);  // no thread: nothing fills, and Join returns at once
  }
}

uint32_t WorkerThread::Join() {
  // Never from the worker itself (it would wait for itself); handle_ belongs to the creator.
  if (threadId_.load() != CurrentThreadId() && handle_.joinable()) {
    handle_.join();
    running_.store(false);
  }
  return exitCode_.load();
}

void WorkerThread::Close() {
  if (running_.load()) Join();
}

void WorkerThread::SetPriority(int32_t priority) {
  const uint32_t id = threadId_.load();  // set by the thread before it runs anything else
  if (id == 0) return;                    // not started yet
  // A lower nice value needs privileges; without them the thread keeps what it has.
  setpriority(PRIO_PROCESS, static_cast<id_t>(id), -priority);
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
  const int32_t obtained = errno == 0 ? -nice : 0;
  DebugLog("thread priority=", obtained);
}
