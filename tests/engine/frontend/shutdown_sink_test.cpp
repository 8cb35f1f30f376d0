// A process that ends while the output stream runs, by returning from main or by exit(0),
// ends cleanly: exit code 0 and nothing on stderr but a sound library's scheduling notice.
#include <gtest/gtest.h>

#include <sstream>

#include "support/child_process.h"
#include "support/pulse_monitor.h"
#include "support/temp_dir.h"
#include "support/test_source.h"
#include "support/tone.h"
#include "support/wav_writer.h"

namespace {

// stderr without the line a sound library prints when its thread starts.
std::string UnexpectedErrors(const std::string& err) {
  std::istringstream lines(err);
  std::string line, rest;
  while (std::getline(lines, line)) {
    if (line.empty() || line.rfind("RtAudio pulse: running", 0) == 0) continue;
    rest += line + "\n";
  }
  return rest;
}

TEST(ShutDown, EndingTheProcessWhileTheStreamRunsIsClean) {
  MV_REQUIRE_PULSE_SERVER();
  TempDir dir;
  const std::string wav = dir.File("tone.wav");
  ASSERT_TRUE(WriteFile(wav, MakeWav(WavLayout{}, SamplesToBytes(Sine16(44100, 2, 440.0, 0.3)))));
  for (int run = 0; run < 50; ++run) {
    const std::string mode = run % 2 ? "exit" : "return";
    const std::string delay = std::to_string(run % 5 * 9);
    SCOPED_TRACE("run " + std::to_string(run) + ": " + mode + " after " + delay + " ms");
    const ChildResult r = RunChild({MV_PLAY_AND_EXIT, wav, mode, delay});
    ASSERT_EQ(r.signal, 0) << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(UnexpectedErrors(r.err), "");
  }
}

}  // namespace
