/*
 * Keeps every constructed driver in a singly linked list guarded by one mutex, and selects the
 * current driver by name; drivers' own Startup and Shutdown run without the lock held.
 */
#include "platform/t_audio_driver.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

// The list and the current driver; the lock is never held while a driver's own code runs.
std::mutex g_listMutex;
TAudioDriver* g_head = nullptr;
TAudioDriver* g_current = nullptr;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

TAudioDriver::TAudioDriver() {
  std::lock_guard<std::mutex> lock(g_listMutex);
  next_ = g_head;
  g_head = this;
}

TAudioDriver::~TAudioDriver() {
  std::lock_guard<std::mutex> lock(g_listMutex);
  // Walks the links themselves, so removing the head and removing a later driver are the same
  // case.
  for (TAudioDriver** link = &g_head; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  // Destroying the current driver leaves no driver current.
  if (g_current == this) g_current = nullptr;
}

TSoundPtr TAudioDriver::LoadSound(const std::string& url, int flags) {
  TAudioSamplePtr sample = LoadAudioSample(url);
  return sample ? CreateSound(sample, flags) : nullptr;
}

TAudioDriver* TAudioDriver::First() {
  std::lock_guard<std::mutex> lock(g_listMutex);
  return g_head;
}

TAudioDriver* TAudioDriver::Next() const {
  std::lock_guard<std::mutex> lock(g_listMutex);
  return next_;
}

int SetAudioDriver(const std::string& name) {
  // The current driver is shut down before the lookup, even when no driver matches the name.
  if (TAudioDriver* current = CurrentAudioDriver()) current->Shutdown();
  const std::string wanted = Lower(name);
  for (TAudioDriver* driver = TAudioDriver::First(); driver; driver = driver->Next()) {
    if (Lower(driver->Name()) != wanted) continue;
    // Only the first driver whose name matches is tried; a failed Startup ends the search.
    if (driver->Startup() == 0) return 0;
    std::lock_guard<std::mutex> lock(g_listMutex);
    g_current = driver;
    return 1;
  }
  return 0;
}

TAudioDriver* CurrentAudioDriver() {
  std::lock_guard<std::mutex> lock(g_listMutex);
  return g_current;
}
