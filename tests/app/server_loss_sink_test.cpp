// mvplayer against a sound server that stalls, dies and comes back: a private PulseAudio server
// of these tests' own (the shared one stays untouched), stopped with SIGSTOP, killed with
// SIGKILL and started again on the same socket.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "play_command_fixture.h"
#include "support/child_process.h"
#include "support/own_pulse_server.h"
#include "support/pulse_monitor.h"
#include "support/tone.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The process's CPU time (user + system), in clock ticks.
long CpuTicks(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Whether pid has exited (a zombie not reaped yet), checked until `seconds` have passed.
bool ExitsWithin(int pid, double seconds) {
  const auto start = Clock::now();
  while (SecondsSince(start) < seconds) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos || all.compare(close + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool ToneOn(PulseMonitor& monitor) {
  return !monitor
              .ReadUntil([](const std::vector<float>& b) { return std::abs(ToneAmplitude(b, 0, 1000.0) - 0.5) < 0.02; },
                         6.0)
              .empty();
}

class ServerLoss : public PlayCommand {
 protected:
  void SetUp() override {
    MV_REQUIRE_PULSE_SERVER();
    ASSERT_TRUE(server_.ok()) << "no private server could be started";
    wav_ = Wav(Sine16(44100, 2, 1000.0, 0.5));  // 1 s, played in a loop
  }
  // Started, and heard on the server's sink.
  void Heard(Child& player) {
    PulseMonitor monitor;
    ASSERT_TRUE(monitor.ok()) << monitor.error();
    ASSERT_TRUE(ToneOn(monitor)) << "the tone never reached the sink";
    (void)player;
  }
  OwnServer server_{MV_PULSE_SERVER_SCRIPT};
  std::string wav_;
};

// Ctrl-C and SIGTERM are not held up by a server that answers nothing.
TEST_F(ServerLoss, SignalsEndPlayAndWindowWhileTheServerIsStalled) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int sig;
    double within;
  };
  const Case cases[] = {
      {"--play, SIGTERM", {MV_PLAYER, "--play", wav_, "--loop"}, SIGTERM, 1.0},
      {"--play, SIGINT", {MV_PLAYER, "--play", wav_, "--loop"}, SIGINT, 1.0},
      {"window, SIGTERM", {MV_PLAYER, "--new-window", wav_}, SIGTERM, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The time to the end is the program's: a sanitizer's leak scan at exit is not counted.
    std::vector<std::string> env = server_.Env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1");
    Child player(c.args, env);
    Heard(player);
    server_.Stall();
    // Long enough for the output to be waiting on the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto sent = Clock::now();
    ASSERT_TRUE(player.Signal(c.sig));
    const bool ended = ExitsWithin(player.pid(), c.within);
    const double took = SecondsSince(sent);
    server_.Resume();
    const ChildResult r = player.Wait();
    EXPECT_TRUE(ended) << "still running " << took << " s after the signal";
    EXPECT_EQ(r.exitCode, 128 + c.sig) << r.err;
  }
}

// A dead server: --play waits for it without spinning, then says so in one line and exits 3,
// never 0 for a file that was not heard.
TEST_F(ServerLoss, PlayWaitsQuietlyForAKilledServerThenExits3) {
  Child player({MV_PLAYER, "--play", wav_, "--loop"}, server_.Env());
  Heard(player);
  server_.Kill();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long before = CpuTicks(player.pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long used = CpuTicks(player.pid()) - before;
  EXPECT_LT(static_cast<double>(used) / sysconf(_SC_CLK_TCK), 0.1) << "more than 5 % of a core over 2 s";
  ASSERT_TRUE(ExitsWithin(player.pid(), 12.0));
  const ChildResult r = player.Wait();
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("mvplayer: sound server lost; " + wav_ + " stopped at 00:00:", 0), 0u) << r.err;
}

// The server comes back on the same socket: playback goes on by itself, in --play and in the
// window, with no click.
TEST_F(ServerLoss, PlaybackGoesOnWhenTheServerIsBack) {
  const std::vector<std::string> players[] = {
      {MV_PLAYER, "--play", wav_, "--loop"},
      {MV_PLAYER, "--new-window", wav_},
  };
  for (const std::vector<std::string>& args : players) {
    SCOPED_TRACE(args[1]);
    std::vector<std::string> withLoop = args;
    // The window loops its file when the Loop button is pressed; a file long enough will do.
    if (args[1] == "--new-window") withLoop[2] = Wav(Sine16(44100 * 30, 2, 1000.0, 0.5), 2, "long.wav");
    Child player(withLoop, server_.Env());
    Heard(player);
    server_.Kill();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(server_.Start());
    PulseMonitor monitor;
    ASSERT_TRUE(monitor.ok()) << monitor.error();
    EXPECT_TRUE(ToneOn(monitor)) << "nothing heard from the new server";
    EXPECT_FALSE(ExitsWithin(player.pid(), 0.0));
    player.Signal(SIGTERM);
    const ChildResult r = player.Wait();
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  }
}

// Two outputs, and the default moves from one to the other and back (headphones plugged in and
// out): playback follows it, as the server moves streams that asked for no output of their own.
TEST_F(ServerLoss, PlaybackFollowsTheDefaultOutput) {
  const ChildResult sink = RunChild({"/usr/bin/env", "pactl", "load-module", "module-null-sink", "sink_name=mvother", "rate=44100",
                                     "channels=2"});
  ASSERT_EQ(sink.exitCode, 0) << sink.err;
  const std::string oldMonitor = std::getenv("MV_PULSE_MONITOR") ? std::getenv("MV_PULSE_MONITOR") : "";
  Child player({MV_PLAYER, "--play", wav_, "--loop"}, server_.Env());
  Heard(player);
  struct Step {
    const char* defaultSink;
    const char* heardOn;
  };
  for (const Step& step : {Step{"mvother", "mvother.monitor"}, Step{"mvnull", "mvnull.monitor"}}) {
    SCOPED_TRACE(step.defaultSink);
    ASSERT_EQ(RunChild({"/usr/bin/env", "pactl", "set-default-sink", step.defaultSink}).exitCode, 0);
    setenv("MV_PULSE_MONITOR", step.heardOn, 1);
    PulseMonitor monitor;
    ASSERT_TRUE(monitor.ok()) << monitor.error();
    EXPECT_TRUE(ToneOn(monitor)) << "the tone did not move to " << step.defaultSink;
  }
  setenv("MV_PULSE_MONITOR", oldMonitor.c_str(), 1);
  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait().exitCode, 128 + SIGTERM);
}

}  // namespace

namespace {

// A server that is stalled when the player starts holds nothing up: the output is found on a
// thread of its own, so --play and the window answer signals at once (the bounds are deadlines,
// generous for a sanitizer build on a busy machine).
TEST_F(ServerLoss, SignalsEndPlayAndWindowStartedWhileTheServerIsStalled) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    double within;
    double after;  // seconds from the start to the signal: during the output's first try, after it
  };
  const Case cases[] = {
      {"--play, at once", {MV_PLAYER, "--play", wav_, "--loop"}, 1.0, 0.3},
      {"--play, later", {MV_PLAYER, "--play", wav_, "--loop"}, 1.0, 3.0},
      {"window, at once", {MV_PLAYER, "--new-window", wav_}, 2.0, 0.3},
      {"window, later", {MV_PLAYER, "--new-window", wav_}, 2.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = server_.Env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1");
    server_.Stall();
    Child player(c.args, env);
    std::this_thread::sleep_for(std::chrono::duration<double>(c.after));
    const auto sent = Clock::now();
    ASSERT_TRUE(player.Signal(SIGTERM));
    const bool ended = ExitsWithin(player.pid(), c.within);
    const double took = SecondsSince(sent);
    server_.Resume();
    const ChildResult r = player.Wait();
    EXPECT_TRUE(ended) << "still running " << took << " s after the signal";
    // A signal that comes before the program took it over ends it as signals do.
    EXPECT_TRUE(r.exitCode == 128 + SIGTERM || r.signal == SIGTERM) << r.exitCode << " " << r.signal << "\n" << r.err;
  }
}

// No server at start is a server lost: --play and the window wait for one, and play once it
// answers, whether it was stalled or not there at all.
TEST_F(ServerLoss, PlayersStartedWithoutAServerPlayWhenItComes) {
  const std::string longWav = Wav(Sine16(44100 * 30, 2, 1000.0, 0.5), 2, "long.wav");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool stalled;  // else killed, and started again on the same socket
  };
  const Case cases[] = {
      {"--play, stalled", {MV_PLAYER, "--play", wav_, "--loop"}, true},
      {"window, stalled", {MV_PLAYER, "--new-window", longWav}, true},
      {"--play, no server", {MV_PLAYER, "--play", wav_, "--loop"}, false},
      {"window, no server", {MV_PLAYER, "--new-window", longWav}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stalled) server_.Stall();
    else server_.Kill();
    Child player(c.args, server_.Env());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(ExitsWithin(player.pid(), 0.0)) << "it did not wait for the server";
    if (c.stalled) server_.Resume();
    else ASSERT_TRUE(server_.Start());
    PulseMonitor monitor;
    ASSERT_TRUE(monitor.ok()) << monitor.error();
    EXPECT_TRUE(ToneOn(monitor)) << "nothing heard once the server answered";
    player.Signal(SIGTERM);
    const ChildResult r = player.Wait();
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    if (c.stalled && c.args[1] == "--play") {
      EXPECT_NE(r.err.find("mvplayer: sound server not responding\n"), std::string::npos) << r.err;
    }
  }
}

}  // namespace

namespace {

// A server that stalls in the last half second of --play has not played the end: that is never
// exit 0, whatever the output had already handed over.
TEST_F(ServerLoss, PlayDoesNotReportAnEndTheStalledServerNeverPlayed) {
  const std::string wav = Wav(Sine16(44100 * 3, 2, 1000.0, 0.5), 2, "three.wav");
  Child player({MV_PLAYER, "--play", wav}, server_.Env());
  Heard(player);  // the tone is found within its first few hundred milliseconds
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  if (ExitsWithin(player.pid(), 0.0)) GTEST_SKIP() << "the file had ended before the stall: the machine is too busy";
  server_.Stall();
  const bool ended = ExitsWithin(player.pid(), 8.0);
  server_.Resume();
  const ChildResult r = player.Wait();
  EXPECT_TRUE(ended) << "still waiting long after the server's deadline";
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("stopped before its end"), std::string::npos) << r.err;
}

}  // namespace
