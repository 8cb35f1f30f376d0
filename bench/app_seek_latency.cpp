// How soon a pause, a resume and a seek are heard, for the player's window driven over its MPRIS
// bus interface from this process and, when it is installed, for mpv driven over its IPC socket,
// in one run on the same file: the time from the call until the change is heard on the null
// sink's monitor (the sound stops, starts again, or jumps to the new position), and how soon the
// call is answered; medians of REPEAT rounds. Run under scripts/measure-latency.sh, which starts
// a private PulseAudio server and a private session bus.
//   bench_app_seek_latency PLAYER [REPEAT]
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/codecs/flac_fixture.h"
#include "support/monitor_recorder.h"
#include "support/playback_timing.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int64_t kFileFrames = 120LL * kRate;
constexpr int64_t kStepFrames = 7LL * kRate;  // each seek moves on this far

// What a call does to the sound, and so what is looked for in the recording after it.
enum class Change { kStops, kStarts, kJumps };
constexpr Change kChanges[] = {Change::kStops, Change::kStarts, Change::kJumps};
const char* ChangeName(Change c) { return c == Change::kStops ? "pause" : c == Change::kStarts ? "resume" : "seek"; }

struct Seek {
  Change change = Change::kJumps;
  Clock::time_point call;
  double answerMs = NAN;
};

pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The recorded frame from which a jump of the position is heard, searching from `from`.
int64_t JumpHeard(const std::vector<float>& rec, int64_t from) {
  int64_t last = -1;
  for (int64_t f = std::max<int64_t>(from, 0); 2 * f + 1 < static_cast<int64_t>(rec.size()); ++f) {
    const int64_t p = DecodePosition(rec[2 * f], rec[2 * f + 1]);
    if (p < 0) continue;
    if (last >= 0 && std::llabs(p - last) > kRate / 2) return f;
    last = p;
  }
  return -1;
}

// Whether frame f of the recording is silent for the next 10 ms.
bool SilentFrom(const std::vector<float>& rec, int64_t f) {
  for (int64_t i = 2 * f; i < 2 * (f + kRate / 100) && i < static_cast<int64_t>(rec.size()); ++i)
    if (std::fabs(rec[i]) > 1e-4f) return false;
  return 2 * (f + kRate / 100) <= static_cast<int64_t>(rec.size());
}

// The recorded frame from which `change` is heard, searching from `from`; -1 when it is not.
int64_t ChangeHeard(const std::vector<float>& rec, int64_t from, Change change) {
  if (change == Change::kJumps) return JumpHeard(rec, from);
  for (int64_t f = std::max<int64_t>(from, 0); 2 * f + 1 < static_cast<int64_t>(rec.size()); ++f) {
    if (change == Change::kStops && SilentFrom(rec, f)) return f;
    if (change == Change::kStarts && (std::fabs(rec[2 * f]) > 1e-3f || std::fabs(rec[2 * f + 1]) > 1e-3f)) return f;
  }
  return -1;
}

// Plays the file with `start`, then `repeat` rounds of a pause, a resume and a seek made with
// `seek` (which reads Seek::change), and answers, per kind of change, the milliseconds from each
// call until it was heard, and from each call until it was answered.
bool Measure(const std::function<pid_t()>& start, const std::function<bool(Seek&)>& seek, int repeat,
             std::vector<double> heard[3], std::vector<double>* answered, std::string* why) {
  MonitorRecorder recorder;
  recorder.PlayReferenceClick();
  if (!recorder.ok()) {
    *why = recorder.error();
    return false;
  }
  const pid_t pid = start();
  if (pid <= 0) {
    *why = "the player did not start";
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // started and playing
  std::vector<Seek> seeks;
  for (int i = 0; i < repeat && why->empty(); ++i) {
    for (Change change : kChanges) {
      Seek s;
      s.change = change;
      if (!seek(s)) {
        *why = std::string("a ") + ChangeName(change) + " was refused or not answered";
        break;
      }
      seeks.push_back(s);
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
  }
  End(pid);
  const std::vector<float>& rec = recorder.Finish();
  if (recorder.ClickFrame() < 0) {
    *why = "the reference click was not heard";
    return false;
  }
  Clock::time_point clickAt;
  recorder.TimeOf(recorder.ClickFrame(), &clickAt);
  for (const Seek& s : seeks) {
    const double sinceClick = std::chrono::duration<double>(s.call - clickAt).count();
    const int64_t from = recorder.ClickFrame() + static_cast<int64_t>(sinceClick * kRate);
    const int64_t f = ChangeHeard(rec, from, s.change);
    if (f >= 0) heard[static_cast<int>(s.change)].push_back(recorder.MsAfter(s.call, f));
    if (!std::isnan(s.answerMs)) answered->push_back(s.answerMs);
  }
  const bool any = !heard[0].empty() || !heard[1].empty() || !heard[2].empty();
  if (!any && why->empty()) *why = "no change was heard";
  return any;
}

void Print(const char* who, const char* what, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("  %-8s %-34s median %6.1f ms, worst %6.1f ms (%zu)\n", who, what, v[v.size() / 2], v.back(), v.size());
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bench_app_seek_latency PLAYER [REPEAT]\n", stderr);
    return 2;
  }
  const std::string player = argv[1];
  const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fputs("bench_app_seek_latency: no session bus\n", stderr);
    return 3;
  }

  TempDir dir;
  FlacEncoding encoding;
  encoding.frames = kFileFrames;
  const std::vector<int16_t> coded = PositionCoded16(kFileFrames);
  const std::vector<int32_t> samples(coded.begin(), coded.end());
  const std::string file = dir.File("coded.flac");
  if (!WriteFile(file, EncodeFlac(encoding, samples))) {
    std::fputs("bench_app_seek_latency: cannot write the file\n", stderr);
    return 3;
  }
  std::printf("controls heard after the call from another process, %d rounds of pause, resume and a seek of +7 s "
              "in a 16-bit stereo FLAC, on the null sink\n",
              repeat);

  // The window, over MPRIS.
  std::vector<double> oursHeard[3], oursAnswered;
  std::string why;
  const QString service = "org.mpris.MediaPlayer2.mvplayer";
  const bool ours = Measure(
      [&] { return Spawn({player, file}); },
      [&](Seek& s) {
        const char* method = s.change == Change::kStops ? "Pause" : s.change == Change::kStarts ? "Play" : "Seek";
        QDBusMessage m = QDBusMessage::createMethodCall(service, "/org/mpris/MediaPlayer2",
                                                        "org.mpris.MediaPlayer2.Player", method);
        if (s.change == Change::kJumps) m << static_cast<qlonglong>(kStepFrames * 1000000 / kRate);
        s.call = Clock::now();
        const QDBusMessage reply = bus.call(m, QDBus::Block, 2000);
        s.answerMs = std::chrono::duration<double, std::milli>(Clock::now() - s.call).count();
        return reply.type() == QDBusMessage::ReplyMessage;
      },
      repeat, oursHeard, &oursAnswered, &why);
  if (!ours) std::printf("  mvplayer: not measured: %s\n", why.c_str());
  for (Change c : kChanges)
    Print("mvplayer", (std::string(ChangeName(c)) + " heard after the bus call").c_str(), oursHeard[static_cast<int>(c)]);
  Print("mvplayer", "bus call answered", oursAnswered);

  // mpv, over its IPC socket, when it is installed.
  std::vector<double> mpvHeard[3], mpvAnswered;
  why.clear();
  const std::string socketPath = dir.File("mpv.sock");
  int fd = -1;
  const bool mpv = std::system("command -v mpv >/dev/null 2>&1") == 0 &&
                   Measure(
                       [&] {
                         return Spawn({"mpv", "--no-config", "--no-video", "--no-terminal", "--ao=pulse",
                                       "--input-ipc-server=" + socketPath, file});
                       },
                       [&](Seek& s) {
                         if (fd < 0) {
                           fd = socket(AF_UNIX, SOCK_STREAM, 0);
                           sockaddr_un addr{};
                           addr.sun_family = AF_UNIX;
                           socketPath.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
                           if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return false;
                         }
                         const std::string command =
                             s.change == Change::kStops    ? "{\"command\": [\"set_property\", \"pause\", true]}\n"
                             : s.change == Change::kStarts ? "{\"command\": [\"set_property\", \"pause\", false]}\n"
                                                           : "{\"command\": [\"seek\", 7, \"relative\", \"exact\"]}\n";
                         s.call = Clock::now();
                         if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return false;
                         char reply[512];
                         if (read(fd, reply, sizeof(reply)) <= 0) return false;
                         s.answerMs = std::chrono::duration<double, std::milli>(Clock::now() - s.call).count();
                         return true;
                       },
                       repeat, mpvHeard, &mpvAnswered, &why);
  if (fd >= 0) close(fd);
  if (!mpv) {
    std::printf("  mpv: not measured: %s\n", why.empty() ? "not installed" : why.c_str());
  } else {
    for (Change c : kChanges)
      Print("mpv", (std::string(ChangeName(c)) + " heard after the IPC call").c_str(), mpvHeard[static_cast<int>(c)]);
    Print("mpv", "IPC call answered", mpvAnswered);
    for (Change c : kChanges) {
      const int i = static_cast<int>(c);
      std::printf("  ratio mvplayer / mpv, %s heard (median): %.2f (goal <= 1)\n", ChangeName(c),
                  Median(oursHeard[i]) / Median(mpvHeard[i]));
    }
  }
  return ours ? 0 : 1;
}
