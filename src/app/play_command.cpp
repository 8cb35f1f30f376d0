// mvplayer --play FILE... [--loop] [--volume V] [--pan P] [--rate R] [--verbose]
// Plays the FILEs in order, gapless (TrackChain), on the default output (the sound server's driver when one answers, else ALSA or JACK). On a terminal it
// keeps one progress line up to date (at most 4 times a second). The main thread only waits for
// a signal or the next update; the audio thread does all the work.
//
// Exit codes: 0 at the end of the last file once the server said it played it, 1 for a file cut
// short ("FILE: cut short at HH:MM:SS of HH:MM:SS", after everything before the cut was played),
// 2 for bad usage, a file that cannot be played, or one damaged past what its decoder can skip
// ("FILE: damaged at HH:MM:SS"), or one whose decoder skipped damage and played on ("FILE:
// damaged at HH:MM:SS; played on past it", said at once); a file that broke ends the list there,
// 3 when no output device appeared or the sound server was lost for longer than
// kServerLostSeconds (no server at start is the same: the output opens on its own meanwhile, and
// the file goes on where it stopped), or went before the end was heard, 128 + signal number
// after Ctrl-C (SIGINT) or SIGTERM.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "engine/frontend/channel_functions.h"
#include "app/clock_text.h"
#include "app/commands.h"
#include "app/fault_message.h"
#include "app/open_music_file.h"
#include "app/queue_builder.h"
#include "app/track_chain.h"
#include "app/option_value.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/music_file_probe.h"
#include "engine/frontend/mv_loader.h"
#include "platform/t_audio_driver.h"
#include "engine/frontend/t_mv_device_driver.h"

namespace {

// How long --play waits for a lost sound server to come back.
constexpr int kServerLostSeconds = 10;
// How long --play waits, at the end, for the server to say it played the last frame: its queue
// (about a quarter of a second) and the deadline of a server that stalled meanwhile (2 s).
constexpr int kTailWaitMs = 4000;

const char kPlayUsage[] =
    "usage: mvplayer --play FILE... [--loop] [--volume V] [--pan P] [--rate R] [--resampler soxr|cosine] "
    "[--replaygain off|track|album] [--verbose]";

struct PlayOptions {
  std::vector<std::string> paths;  // played in order, gapless
  bool loop = false;
  bool verbose = false;
  float volume = 1.0f;
  float pan = 0.0f;
  float rate = 1.0f;
  ReplayGainMode replayGain = ReplayGainMode::kOff;
};

// Answers what is wrong with the arguments as one line, or an empty text when `o` holds them.
std::string ParseOptions(const std::vector<std::string>& args, PlayOptions& o) {
  bool havePath = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    double v = 0.0;
    std::string problem;
    // A rate of 0 or below is allowed: it never reaches the end (--loop-like, until Ctrl-C).
    const auto value = [&](double min, double max, float& out) {
      if (i + 1 >= args.size()) return a + " needs a value";
      problem = ReadOptionValue(a, args[++i], min, max, v);
      if (problem.empty()) out = static_cast<float>(v);
      return problem;
    };
    if (a == "--loop") {
      o.loop = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--volume") {
      problem = value(0.0, 1e6, o.volume);
    } else if (a == "--pan") {
      problem = value(-1.0, 1.0, o.pan);
    } else if (a == "--rate") {
      problem = value(-1e6, 1e6, o.rate);
    } else if (a == "--resampler") {
      if (i + 1 >= args.size()) return a + " needs a value";
      if (!Mv_SetResampler(args[++i].c_str())) return "--resampler must be soxr or cosine, not '" + args[i] + "'";
    } else if (a == "--replaygain") {
      const std::optional<ReplayGainMode> mode = i + 1 < args.size() ? ParseReplayGainMode(args[i + 1]) : std::nullopt;
      if (!mode) return "--replaygain needs off, track or album";
      o.replayGain = *mode;
      ++i;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option for --play: '" + a + "'";
    } else {
      o.paths.push_back(a);
      havePath = true;
    }
    if (!problem.empty()) return problem;
  }
  return havePath ? "" : kPlayUsage;
}

// Blocks SIGINT and SIGTERM for this thread and every thread it starts later (the audio
// threads among them), so that they are only taken by sigtimedwait below; restores on exit.
class SignalBlock {
 public:
  SignalBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  // The signal that arrived within `ms`, or 0.
  int Wait(int ms) {
    timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
    const int sig = sigtimedwait(&set_, nullptr, &timeout);
    return sig > 0 ? sig : 0;
  }

 private:
  sigset_t set_;
  sigset_t old_;
};

// Stops and releases the channel while the stream still runs, so the mix pass frees it, then
// closes the stream. Without a server no mix pass runs: the stream is closed at once.
void StopAndShutDown(TMvChannelPtr& channel) {
  if (channel) {
    channel->Stop();
    channel.reset();
    for (int i = 0; i < 50 && CountEngineChannels() > 0 && CurrentSoundServerState() == SoundServerState::Running;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (TAudioDriver* driver = CurrentAudioDriver()) driver->Shutdown();
}

// Milliseconds until the loop should look again: when the shown second changes, or when the
// track ends at `rate`, whichever comes first; at most a second, at least 20 ms.
int NextLook(int64_t positionMs, int64_t lengthMs, float rate) {
  int64_t ms = 1000 - positionMs % 1000;
  if (lengthMs > positionMs) ms = std::min(ms, lengthMs - positionMs);
  if (rate > 0.0f) ms = static_cast<int64_t>(static_cast<double>(ms) / rate);
  return static_cast<int>(std::clamp<int64_t>(ms + 5, 20, 1000));
}

}  // namespace

int RunPlay(const std::vector<std::string>& args) {
  PlayOptions o;
  if (const std::string problem = ParseOptions(args, o); !problem.empty()) {
    std::fprintf(stderr, "mvplayer: %s\n", problem.c_str());
    return 2;
  }
  SignalBlock signals;
  if (o.verbose) SetMvVerbose(1);
  MvEngineInit();
  // Folders play as the window queues them; a playlist or cue sheet plays the files it names,
  // its missing entries left out and said so.
  std::string folderProblem;
  o.paths = ExpandFolders(o.paths, &folderProblem);
  if (o.paths.empty()) {
    std::fprintf(stderr, "mvplayer: %s\n", folderProblem.c_str());
    return 2;
  }
  std::vector<TrackChain::Skipped> leftOut;
  o.paths = ExpandListInputs(o.paths, leftOut);
  if (o.paths.empty() && leftOut.size() == 1) {
    std::fprintf(stderr, "mvplayer: cannot open %s: %s\n", leftOut[0].path.c_str(), leftOut[0].why.c_str());
    return 2;
  }
  if (!leftOut.empty()) std::fprintf(stderr, "mvplayer: %s\n", LeftOutMessage(leftOut).c_str());
  if (o.paths.empty()) {
    std::fputs("mvplayer: no file to play in what was given\n", stderr);
    return 2;
  }
  // Every file is checked first by its first bytes, with the same words as a single one; only
  // the first is loaded now: the chain loads each of the others once, ahead of its turn, and
  // says so when one turns out unplayable then.
  for (const std::string& path : o.paths) {
    std::string why;
    if (!ProbeMusicFile(path, &why)) {
      std::fprintf(stderr, "mvplayer: cannot open %s: %s\n", path.c_str(), why.c_str());
      return 2;
    }
  }
  TMusicPtr music;
  {
    std::string why;
    music = OpenMusicFile(o.paths.front(), &why);
    if (!music) {
      std::fprintf(stderr, "mvplayer: cannot open %s: %s\n", o.paths.front().c_str(), why.c_str());
      return 2;
    }
  }
  // The output opens on a thread of its own, with deadlines; signals are answered meanwhile.
  SetOutputStartWait(0);
  if (SelectOutputDriver(kDefaultOutputDriver) == 0) {
    std::fputs("mvplayer: no audio output device\n", stderr);
    return 3;
  }
  int startSig = 0;
  for (int waited = 0; startSig == 0 && waited < 3000 && CurrentSoundServerState() == SoundServerState::Starting;
       waited += 20)
    startSig = signals.Wait(20);
  if (const std::string notice = OutputNotice(); !notice.empty()) std::fprintf(stderr, "mvplayer: %s\n", notice.c_str());

  TrackChain chain(TrackChain::Loading::kBackground);
  chain.SetReplayGain(o.replayGain);
  chain.ApplyGain(*music);
  TMvChannelPtr channel = CueMusic(music, o.loop ? 1 : 0);
  music.reset();  // the channel holds the music now
  if (!channel) {
    StopAndShutDown(channel);
    std::fprintf(stderr, "mvplayer: cannot play %s\n", o.paths.front().c_str());
    return 2;
  }
  channel->SetVolume(o.volume);
  channel->SetPan(o.pan);
  channel->SetRate(o.rate);

  const bool terminal = isatty(STDOUT_FILENO) == 1;
  std::string total = ClockText(GetChannelLength(channel, kUnitMilliseconds));
  std::string shown;
  if (terminal) {
    // The line starts at zero even when this thread is slow to get going once the sound runs.
    shown = ClockText(0) + " / " + total;
    std::printf("\r%s", shown.c_str());
    std::fflush(stdout);
  }
  chain.SetTracks(o.paths, 0);
  // Which file plays, a line each, when there are several (the progress line goes on below).
  const auto sayTrack = [&] {
    if (chain.Count() < 2) return;
    if (terminal && !shown.empty()) std::printf("\n");
    std::printf("%s\n", NowPlayingLine(chain.Current() + 1, chain.Count(), chain.CurrentEntry().path).c_str());
    std::fflush(stdout);
    if (terminal) std::printf("\r%s", shown.c_str());
  };
  sayTrack();
  // Ends a run that did not play to its end: the output closed, the progress line ended, then
  // the reason on stderr and its exit code.
  const auto stopWith = [&](const std::string& said, int exitCode) {
    StopAndShutDown(channel);
    if (terminal && !shown.empty()) std::printf("\n");
    std::fflush(stdout);
    std::fputs(said.c_str(), stderr);
    return exitCode;
  };
  // Files that looked like music but could not be loaded when their turn came: passed over,
  // each said as a file that cannot be opened, and the exit code says that not all was heard.
  bool skippedAny = false;
  const auto saySkipped = [&] {
    for (const TrackChain::Skipped& s : chain.TakeSkipped()) {
      skippedAny = true;
      std::fprintf(stderr, terminal && !shown.empty() ? "\nmvplayer: cannot open %s: %s\n" : "mvplayer: cannot open %s: %s\n",
                   s.path.c_str(), s.why.c_str());
    }
  };
  // The files after the first are cued before it starts (for at most 3 s), so that a first
  // track shorter than the next one's load still joins without a gap.
  const int ahead = static_cast<int>(std::min<size_t>(TrackChain::kAhead, o.paths.size() - 1));
  int primeSig = startSig;
  for (int waited = 0; primeSig == 0 && waited < 3000 && ChannelCuedCount(*channel) < ahead; waited += 20) {
    chain.Poll(*channel);
    saySkipped();
    if (!chain.LoadPending()) break;  // nothing more to cue (the files after it failed to load)
    if (ChannelCuedCount(*channel) < ahead) primeSig = signals.Wait(20);
  }
  channel->SetPaused(0);
  int sig = primeSig;
  bool stallSaid = false;
  std::chrono::steady_clock::time_point lostSince{};
  bool lost = false;
  bool everRan = false;  // without a server or device from the start, that is what is said
  // Damage a decoder skipped: said once a file, as soon as it is seen; the exit code says it too.
  size_t damageSaid = SIZE_MAX;
  bool damageSkipped = false;
  const auto sayDamage = [&] {
    const int64_t at = ChannelSkippedDamageMs(channel);
    if (at < 0 || damageSaid == chain.Current()) return;
    damageSaid = chain.Current();
    damageSkipped = true;
    std::fprintf(stderr, terminal && !shown.empty() ? "\n%s: %s\n" : "%s: %s\n",
                 chain.CurrentEntry().path.c_str(), SkippedDamageText(at).c_str());
  };
  while (sig == 0 && channel->Playing()) {
    if (chain.Poll(*channel)) {
      total = ClockText(GetChannelLength(channel, kUnitMilliseconds));
      sayTrack();
    }
    saySkipped();
    sayDamage();
    KeepPreferredOutput();  // a sound server that came gets its own driver
    const SoundServerState server = CurrentSoundServerState();
    if (server == SoundServerState::NotResponding && !stallSaid) {
      std::fputs(terminal && !shown.empty() ? "\nmvplayer: sound server not responding\n"
                                            : "mvplayer: sound server not responding\n",
                 stderr);
      stallSaid = true;
    }
    if (server == SoundServerState::Running) {
      lost = false;
      everRan = true;
      stallSaid = false;
    } else if (!lost) {
      lost = true;
      lostSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lostSince > std::chrono::seconds(kServerLostSeconds)) {
      // Not played to its end: said as such, and never as success.
      const std::string at = ClockText(GetChannelPosition(channel, kUnitMilliseconds));
      return stopWith(everRan ? "mvplayer: sound server lost; " + chain.CurrentEntry().path + " stopped at " + at + "\n"
                              : "mvplayer: no audio output device\n",
                      3);
    }
    if (terminal) {
      const std::string line = ClockText(GetChannelPosition(channel, kUnitMilliseconds)) + " / " + total;
      if (line != shown) {
        std::printf("\r%s", line.c_str());
        std::fflush(stdout);
        shown = line;
      }
    }
    // Sooner while the next file is not cued yet, so that a short track does not end first;
    // otherwise once a second (the line shows whole seconds) and in time for the end.
    sig = signals.Wait(chain.Current() + 1 < chain.Count() && ChannelCuedCount(*channel) == 0
                           ? 20
                           : NextLook(GetChannelPosition(channel, kUnitMilliseconds),
                                      GetChannelLength(channel, kUnitMilliseconds), o.rate));
  }
  // The end is reported only once the server has said it played the last frame: the file's
  // end went out with what was mixed by now. A server that stalls meanwhile fails the stream
  // within its 2 s deadline (the output is lost then, and the end was not heard).
  bool tailUnheard = false;
  if (sig == 0) {
    const int64_t end = OutputMixedFrames();
    int played = 0;
    for (int waited = 0; sig == 0 && waited < kTailWaitMs; waited += 20) {
      played = OutputPlayedUpTo(end);
      if (played != 0 || CurrentSoundServerState() != SoundServerState::Running) break;
      sig = signals.Wait(20);
    }
    // An output that cannot tell: its buffers (3 periods, about 70 ms) are given time.
    if (sig == 0 && played < 0) sig = signals.Wait(300);
    tailUnheard = sig == 0 && played == 0;
  }
  sayDamage();
  const std::string broke = sig == 0 ? ChannelReadError(channel) : "";
  if (!broke.empty()) {
    // Stopped where the file broke (the files after it are not played): not an end, and not
    // reported as one.
    const FaultReport report = DescribeFault(broke, GetChannelPosition(channel, kUnitMilliseconds),
                                             GetChannelLength(channel, kUnitMilliseconds));
    return stopWith(chain.CurrentEntry().path + ": " + report.text + "\n", report.exitCode);
  }
  if (sig == 0 && (tailUnheard || CurrentSoundServerState() != SoundServerState::Running)) {
    // The server went while the end was on its way to it: that end was not heard.
    return stopWith("mvplayer: sound server lost; " + chain.CurrentEntry().path + " stopped before its end\n", 3);
  }
  if (sig != 0) {
    // A signal ends the program within a second whatever the sound server does: the clean
    // close below has deadlines of its own, and this is the last resort.
    std::thread([sig] {
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
      std::_Exit(128 + sig);
    }).detach();
  }
  StopAndShutDown(channel);
  if (terminal && !shown.empty()) {
    if (sig == 0) std::printf("\r%s / %s", total.c_str(), total.c_str());
    std::printf("\n");
    std::fflush(stdout);
  }
  if (sig != 0) return 128 + sig;
  saySkipped();
  return damageSkipped || skippedAny ? 2 : 0;
}
