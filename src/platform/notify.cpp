#include "notify.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&, int)>& Handler() {
  static std::function<void(const std::string&, int)> handler;
  return handler;
}

}  // namespace

void Notify(const std::string& text, int serious) {
  std::function<void(const std::string&, int)> handler;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    handler = Handler();
  }
  if (handler) {
    handler(text, serious);
    return;
  }
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void SetNotifyHandler(std::function<void(const std::string&, int)> handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  Handler() = std::move(handler);
}
