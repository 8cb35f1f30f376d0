/*
 * Checks that DebugLog prints one line, "MvAudio: " then its arguments and a newline, only while
 * the verbose flag is exactly 1, and that the flag reads back as set. One loop tries every kCases
 * call at several flag values, and TearDown puts the flag back to 0 so each test starts silent.
 */
#include "engine/core/debug_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

struct LogCase {
  const char* name;
  std::function<void()> call;
  const char* line;  // expected output at verbose 1, prefix and line end included
};

// Two texts are joined by a space ("open", "file.wav" gives "open file.wav"), but a text and a
// value are not; doubles keep six significant digits, so 1234567.0 prints as 1.23457e+06.
const LogCase kCases[] = {
    {"text", [] { DebugLog("Wav Loader..."); }, "MvAudio: Wav Loader...\n"},
    {"char", [] { DebugLog("key=", 'x'); }, "MvAudio: key=x\n"},
    {"int16", [] { DebugLog("short=", int16_t{-32768}); }, "MvAudio: short=-32768\n"},
    {"int32", [] { DebugLog("thread priority=", int32_t{1}); }, "MvAudio: thread priority=1\n"},
    {"int32 negative", [] { DebugLog("v=", int32_t{-42}); }, "MvAudio: v=-42\n"},
    {"int64 beyond 32 bits", [] { DebugLog("samples=", int64_t{4294967296LL * 3}); },
     "MvAudio: samples=12884901888\n"},
    {"float", [] { DebugLog("gain=", 0.5f); }, "MvAudio: gain=0.5\n"},
    {"double six digits", [] { DebugLog("x=", 3.14159265358979); }, "MvAudio: x=3.14159\n"},
    {"double exponent", [] { DebugLog("x=", 1.0e-7); }, "MvAudio: x=1e-07\n"},
    {"double large", [] { DebugLog("x=", 1234567.0); }, "MvAudio: x=1.23457e+06\n"},
    {"two texts", [] { DebugLog("open", "file.wav"); }, "MvAudio: open file.wav\n"},
    {"two texts, std::string", [] { DebugLog("open", std::string("a b")); }, "MvAudio: open a b\n"},
};

class DebugLogTest : public ::testing::Test {
 protected:
  void TearDown() override { Mv_SetVerbose(0); }
};

std::string Capture(const std::function<void()>& call) {
  testing::internal::CaptureStdout();
  call();
  return testing::internal::GetCapturedStdout();
}

TEST_F(DebugLogTest, EveryVariantWritesOneLineOnlyAtVerboseOne) {
  for (const LogCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Zero, 2 and -1 all stay silent: only exactly 1 turns logging on, not any nonzero value.
    for (int flag : {0, 2, -1}) {
      Mv_SetVerbose(flag);
      EXPECT_EQ(Capture(c.call), "") << "verbose " << flag;
    }
    Mv_SetVerbose(1);
    EXPECT_EQ(Capture(c.call), c.line);
  }
}

TEST_F(DebugLogTest, VerboseFlagKeepsTheLastValue) {
  EXPECT_EQ(Mv_GetVerbose(), 0);
  Mv_SetVerbose(1);
  EXPECT_EQ(Mv_GetVerbose(), 1);
  Mv_SetVerbose(7);
  EXPECT_EQ(Mv_GetVerbose(), 7);
}

}  // namespace
