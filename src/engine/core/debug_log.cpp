// Diagnostic log: one whole line per call, built first and written with a single call so that
// lines from the audio thread and the application thread do not interleave mid-line.
#include "engine/core/debug_log.h"

#include <atomic>
#include <cstdio>
#include <sstream>

namespace {

// Written by the application thread, read by every thread that logs.
std::atomic<int> g_verbose{0};

bool Enabled() { return g_verbose.load(std::memory_order_relaxed) == 1; }

void Emit(const std::string& body) {
  std::string line = "MvAudio: " + body + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

template <typename T>
void EmitValue(const char* text, const T& value) {
  if (!Enabled()) return;
  std::ostringstream s;  // default notation: up to six significant digits for reals
  s << text << value;
  Emit(s.str());
}

}  // namespace

void Mv_SetVerbose(int flag) { g_verbose.store(flag, std::memory_order_relaxed); }
int Mv_GetVerbose() { return g_verbose.load(std::memory_order_relaxed); }

void DebugLog(const char* text) {
  if (Enabled()) Emit(text);
}
void DebugLog(const char* text, char value) { EmitValue(text, value); }
void DebugLog(const char* text, int16_t value) { EmitValue(text, value); }
void DebugLog(const char* text, int32_t value) { EmitValue(text, value); }
void DebugLog(const char* text, int64_t value) { EmitValue(text, value); }
void DebugLog(const char* text, float value) { EmitValue(text, value); }
void DebugLog(const char* text, double value) { EmitValue(text, value); }
void DebugLog(const char* text, const char* second) {
  if (!Enabled()) return;
  Emit(std::string(text) + " " + second);
}
void DebugLog(const char* text, const std::string& second) { DebugLog(text, second.c_str()); }
