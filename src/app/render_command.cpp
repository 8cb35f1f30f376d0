// mvplayer --render OUT.wav [--seconds S] [--loop] [--rate R] [--volume V] [--pan P] [--resampler soxr|cosine]
// [--native-rate] [--verbose] FILE...:
// plays the FILEs in order, gapless (TrackChain), on a channel of the offline render driver and writes what the mix pass produces,
// 1024-frame blocks of 44100 Hz stereo float (--native-rate: at the first file's rate, which it
// then plays unconverted), to OUT.wav, up to the frame where the last file ends. It drives the engine through the same
// front-end objects as the window (CueMusic, TMvChannel), with the render driver in place of
// the device.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "app/clock_text.h"
#include "app/commands.h"
#include "app/fault_message.h"
#include "app/float_wav_writer.h"
#include "app/open_music_file.h"
#include "app/queue_builder.h"
#include "app/track_chain.h"
#include "app/option_value.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/t_mv_render_driver.h"

namespace {

constexpr int32_t kBlockFrames = 1024;
// The rates --native-rate takes (a file at another rate is refused rather than mixed oddly).
constexpr int32_t kMinNativeRate = 8000;
constexpr int32_t kMaxNativeRate = 384000;

const char kRenderUsage[] =
    "usage: mvplayer --render OUT.wav [--seconds S] [--loop] [--rate R] [--volume V] [--pan P] [--resampler soxr|cosine] "
    "[--native-rate] [--replaygain off|track|album] [--verbose] FILE...";

struct RenderOptions {
  std::string out;
  std::vector<std::string> files;  // played in order, gapless
  std::optional<double> seconds;
  bool loop = false;
  double rate = 1.0;
  double volume = 1.0;
  double pan = 0.0;
  bool verbose = false;
  bool nativeRate = false;  // the mix and OUT at the first file's rate
  ReplayGainMode replayGain = ReplayGainMode::kOff;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "mvplayer: %s\n", message.c_str());
  return 2;
}

// Answers an error message, or an empty text when the options are usable.
std::string Parse(const std::vector<std::string>& args, RenderOptions& o) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--seconds" || a == "--rate" || a == "--volume" || a == "--pan") {
      if (i + 1 >= args.size()) return a + " needs a value";
      const double min = a == "--pan" ? -1.0 : a == "--volume" ? 0.0 : -kNoLimit;
      const double max = a == "--pan" ? 1.0 : kNoLimit;
      double value = 0.0;
      if (std::string problem = ReadOptionValue(a, args[++i], min, max, value); !problem.empty()) return problem;
      if (a == "--seconds") o.seconds = value;
      if (a == "--rate") o.rate = value;
      if (a == "--volume") o.volume = value;
      if (a == "--pan") o.pan = value;
    } else if (a == "--resampler") {
      if (i + 1 >= args.size()) return a + " needs a value";
      if (!Mv_SetResampler(args[++i].c_str())) return "--resampler must be soxr or cosine, not '" + args[i] + "'";
    } else if (a == "--native-rate") {
      o.nativeRate = true;
    } else if (a == "--replaygain") {
      const std::optional<ReplayGainMode> mode = i + 1 < args.size() ? ParseReplayGainMode(args[i + 1]) : std::nullopt;
      if (!mode) return "--replaygain needs off, track or album";
      o.replayGain = *mode;
      ++i;
    } else if (a == "--loop") {
      o.loop = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option for --render: '" + a + "'";
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) return kRenderUsage;
  o.out = positional[0];
  o.files.assign(positional.begin() + 1, positional.end());
  if (o.seconds && !(*o.seconds > 0.0 && *o.seconds * FloatWavWriter::kSampleRate <= FloatWavWriter::kMaxFrames)) {
    return "--seconds must be above 0 and fit a WAV file (at most " +
           std::to_string(FloatWavWriter::kMaxFrames / FloatWavWriter::kSampleRate) + ")";
  }
  if (o.loop && !o.seconds) return "--loop needs --seconds";
  if (o.rate <= 0.0 && !o.seconds) return "--rate of 0 or below needs --seconds";
  return "";
}

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  RenderOptions o;
  const std::string problem = Parse(args, o);
  if (!problem.empty()) return Fail(problem);
  if (o.verbose) SetMvVerbose(1);

  // Folders render as the window queues them; a playlist or cue sheet renders the files it
  // names, its missing entries left out and said so (a file named itself is not).
  std::string folderProblem;
  o.files = ExpandFolders(o.files, &folderProblem);
  if (o.files.empty()) return Fail(folderProblem);
  std::vector<TrackChain::Skipped> leftOut;
  o.files = ExpandListInputs(o.files, leftOut);
  if (o.files.empty() && leftOut.size() == 1) return Fail("cannot open " + leftOut[0].path + ": " + leftOut[0].why);
  if (!leftOut.empty()) std::fprintf(stderr, "mvplayer: %s\n", LeftOutMessage(leftOut).c_str());
  if (o.files.empty()) return Fail("no file to render in what was given");
  // Every file is checked first: a render does not leave a track out.
  double renderFrames = 0.0;
  TMusicPtr music;
  int32_t mixRate = FloatWavWriter::kSampleRate;
  for (const std::string& file : o.files) {
    struct stat in {};
    if (stat(file.c_str(), &in) != 0) return Fail("cannot open " + file + ": " + std::strerror(errno));
    if (!S_ISREG(in.st_mode)) return Fail("cannot open " + file + ": not a regular file");
    struct stat outStat {};
    if (stat(o.out.c_str(), &outStat) == 0 && outStat.st_dev == in.st_dev && outStat.st_ino == in.st_ino) {
      return Fail("cannot write " + o.out + ": it is the input file");
    }
    std::string why;
    TMusicPtr opened = OpenMusicFile(file, &why);
    if (!opened) return Fail("cannot open " + file + ": " + why);
    if (!music && o.nativeRate) {
      mixRate = opened->GetSampleRate();
      if (mixRate < kMinNativeRate || mixRate > kMaxNativeRate) {
        return Fail("cannot render " + file + " at its own rate of " + std::to_string(mixRate) + " Hz (" +
                    std::to_string(kMinNativeRate) + " to " + std::to_string(kMaxNativeRate) + " Hz can be)");
      }
    }
    renderFrames += static_cast<double>(opened->GetLength(kUnitFrames)) * mixRate /
                    (static_cast<double>(opened->GetSampleRate()) * o.rate);
    if (!music) music = opened;  // the first plays from here; the chain opens the others again
  }

  // A render that ends by itself must fit a WAV file: check before writing gigabytes.
  if (!o.seconds && !(renderFrames < static_cast<double>(FloatWavWriter::kMaxFrames - 2048))) {
    return Fail("cannot write " + o.out + ": the render would not fit in a WAV file (use --seconds)");
  }

  // Channels convert to the mix's rate as they are cued: set before the first one.
  Mv_SetMixRate(mixRate);
  FloatWavWriter writer;
  if (!writer.Open(o.out, mixRate)) return Fail("cannot write " + o.out + ": " + std::strerror(errno));

  TMvRenderDriver driver;
  driver.Startup();
  TrackChain chain(TrackChain::Loading::kInline);
  chain.SetReplayGain(o.replayGain);
  chain.ApplyGain(*music);
  TMvChannelPtr channel = CueMusic(music, o.loop ? 1 : 0);
  channel->SetRate(static_cast<float>(o.rate));
  channel->SetVolume(static_cast<float>(o.volume));
  channel->SetPan(static_cast<float>(o.pan));
  channel->SetPaused(0);
  chain.SetTracks(o.files, 0);

  const int64_t limit =
      o.seconds ? std::llround(*o.seconds * mixRate) : FloatWavWriter::kMaxFrames;
  std::vector<float> block(static_cast<size_t>(kBlockFrames) * 2);
  bool written = true;
  bool tooLong = false;
  // Damage a decoder skipped: said once a file; the render goes on, and exits 2 at its end.
  size_t damageSaid = SIZE_MAX;
  bool damageSkipped = false;
  const auto sayDamage = [&] {
    const int64_t at = ChannelSkippedDamageMs(channel);
    if (at < 0 || damageSaid == chain.Current()) return;
    damageSaid = chain.Current();
    damageSkipped = true;
    std::fprintf(stderr, "%s: %s\n", chain.CurrentEntry().path.c_str(), SkippedDamageText(at).c_str());
  };
  while (channel->Playing()) {
    const int64_t left = limit - writer.frames();
    if (left <= 0) {
      tooLong = !o.seconds;
      break;
    }
    const auto frames = static_cast<int32_t>(std::min<int64_t>(kBlockFrames, left));
    chain.Poll(*channel);  // the next file cued before the block in which this one may end
    sayDamage();
    driver.Render(block.data(), frames);
    // The block in which the last track ended is written only as far as it played.
    const int32_t played = channel->Playing() ? frames : std::clamp(ChannelFramesInLastBlock(channel), 0, frames);
    if (!writer.Write(block.data(), played)) {
      written = false;
      break;
    }
  }
  sayDamage();
  const int savedErrno = errno;
  // A file that could not be read to its end is not rendered as if it had ended.
  const std::string broke = ChannelReadError(channel);
  const int64_t brokeAt = GetChannelPosition(channel, kUnitMilliseconds);
  const int64_t brokeLength = GetChannelLength(channel, kUnitMilliseconds);

  channel->Stop();
  channel.reset();
  driver.Render(nullptr, 0);  // reaps the engine channel, which gives back its reference on the source
  driver.Shutdown();

  if (!broke.empty()) {
    // What decoded before the break is kept: a cut file renders up to its cut.
    const FaultReport report = DescribeFault(broke, brokeAt, brokeLength);
    const bool closed = written && writer.Close();
    std::fprintf(stderr, "%s: %s\n", chain.CurrentEntry().path.c_str(), report.text.c_str());
    if (!closed) return Fail("cannot write " + o.out + ": " + std::strerror(written ? errno : savedErrno));
    return report.exitCode;
  }
  if (!written) {
    writer.Close();
    return Fail("cannot write " + o.out + ": " + std::strerror(savedErrno));
  }
  if (!writer.Close()) return Fail("cannot write " + o.out + ": " + std::strerror(errno));
  if (tooLong) return Fail("cannot write " + o.out + ": the render does not fit in a WAV file");
  return damageSkipped ? 2 : 0;
}
