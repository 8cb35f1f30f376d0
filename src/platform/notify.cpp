/*
 * Sends a message to the installed handler, or else prints it as one line on stderr.
 */
#include "platform/notify.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}
NotifyHandler& Handler() {
  static NotifyHandler h;
  return h;
}
}  // namespace

void Notify(const std::string& text, bool serious) {
  NotifyHandler h;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    // The handler is copied here and run outside the lock, so a handler that blocks or installs
    // another does not hold the lock.
    h = Handler();
  }
  if (h) {
    h(text, serious);
    return;
  }
  std::fprintf(stderr, "%s%s\n", serious ? "Error: " : "", text.c_str());
  std::fflush(stderr);
}

NotifyHandler SetNotifyHandler(NotifyHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  NotifyHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}
