// A window whose display goes away (the X server ends, the connection breaks) ends the program
// as closing it does: exit code 0, the settings written (a change made just before included).
#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/mpris_service.h"
#include "mpris_client.h"
#include "player_fixture.h"
#include "support/child_process.h"

namespace {

constexpr char kXvfb[] = "/usr/bin/Xvfb";

class DisplayLost : public PlayerTest {};

TEST_F(DisplayLost, EndsTheProgramAsClosingItDoes) {
  if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  MprisClient client;
  if (!client.Connected()) GTEST_SKIP() << "no session bus: run the test under dbus-run-session";
  const int display = 200 + static_cast<int>(getpid() % 600);
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
  Child xvfb({kXvfb, ":" + std::to_string(display), "-nolisten", "tcp"});
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(socket)) << "Xvfb did not start";

  const std::string file = ConstantWav("a.wav", 30 * 44100);
  Child window({MV_PLAYER, file}, {"QT_QPA_PLATFORM", "DISPLAY=:" + std::to_string(display),
                                   "XDG_CONFIG_HOME=" + dir_.File("config")});
  ASSERT_TRUE(MprisClient::RunUntil(
      [&] {
        return client.Bus().interface()->isServiceRegistered(kMprisService).value() &&
               client.Get(kPlayerInterface, "PlaybackStatus").isValid();
      },
      30000));
  client.Set(kPlayerInterface, "Volume", 0.42);
  xvfb.Signal(SIGTERM);
  xvfb.Wait();
  const ChildResult r = window.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::ifstream in(dir_.File("config/mvplayer/mvplayer.conf"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("volume=8"), std::string::npos) << text.str();
}

}  // namespace
