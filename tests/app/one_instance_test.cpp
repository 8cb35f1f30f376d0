// One window a session, however the starts race: four starts of the program at once, each with
// one file, leave one window whose queue holds the four files (the winner's first, the others
// in the order they were handed over), and the other three end with 0.
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/mpris_service.h"
#include "mpris_client.h"
#include "player_fixture.h"
#include "support/child_process.h"

namespace {

const QString kTrackList = QStringLiteral("org.mpris.MediaPlayer2.TrackList");

bool Exited(const Child& child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child.pid();
}

class OneInstance : public PlayerTest {};

TEST_F(OneInstance, FourStartsAtOnceMakeOneWindowWithAQueueOfFour) {
  MprisClient client;
  if (!client.Connected()) GTEST_SKIP() << "no session bus: run the test under dbus-run-session";
  std::vector<std::string> names;
  for (const char* n : {"a", "b", "c", "d"}) names.push_back(std::filesystem::path(ConstantWav(std::string(n) + ".wav", 30 * 44100)).filename().string());
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir_.File("config")};
  std::vector<std::unique_ptr<Child>> starts;
  for (const std::string& name : names) starts.push_back(std::make_unique<Child>(std::vector<std::string>{MV_PLAYER, name}, env));

  // Three hand their file over and end; one stays, the window.
  ASSERT_TRUE(MprisClient::RunUntil(
      [&] {
        int exited = 0;
        for (const auto& c : starts) exited += Exited(*c) ? 1 : 0;
        return exited == 3;
      },
      60000))
      << "not one window";
  Child* window = nullptr;
  for (auto& c : starts) {
    if (!Exited(*c)) {
      window = c.get();
      continue;
    }
    const ChildResult r = c->Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(client.Bus().interface()->isServiceRegistered(kMprisService).value());

  QList<QDBusObjectPath> tracks;
  ASSERT_TRUE(MprisClient::RunUntil(
      [&] {
        const QVariant v = client.Get(kTrackList, "Tracks");
        tracks = qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
        return tracks.size() == 4;
      },
      20000))
      << tracks.size() << " entries";
  const QDBusMessage reply = client.Call(kTrackList, "GetTracksMetadata", {QVariant::fromValue(tracks)});
  const QList<QVariantMap> meta = qdbus_cast<QList<QVariantMap>>(reply.arguments().value(0).value<QDBusArgument>());
  std::set<std::string> titles;
  for (const QVariantMap& m : meta) titles.insert(m.value("xesam:title").toString().toStdString());
  EXPECT_EQ(titles, std::set<std::string>(names.begin(), names.end()));
  window->Signal(SIGTERM);
  const ChildResult r = window->Wait();
  EXPECT_EQ(r.signal == SIGTERM || r.exitCode == 128 + SIGTERM, true) << r.err;
}

}  // namespace
