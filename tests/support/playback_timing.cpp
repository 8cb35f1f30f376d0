/*
 * Plays WAV files through the front end after a reference click and reads timings off the
 * monitor's recording. Each measure builds its MonitorRecorder before PlayAfterClick, so recording
 * runs before the click and the file. It takes steady-clock moments around its controls, calls
 * Finish, and only then reads the recording. MeasurePauseResume walks the decoded frame indices to
 * find the pause's silence, the jump across it and any glitches. MeasureMeterOffset compares the
 * first poll that saw a level with the burst's onset as heard.
 */
#include "support/playback_timing.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/frontend/channel_functions.h"
#include "support/monitor_recorder.h"
#include "support/tone.h"
#include "support/wav_writer.h"

namespace {

using Clock = MonitorRecorder::Clock;
constexpr int64_t kLongSilence = 4410;  // 100 ms: the pause, not a glitch

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

std::string WriteWav(const std::string& dir, const std::string& name, const std::vector<int16_t>& samples) {
  const std::string path = dir + "/" + name;
  return WriteFile(path, MakeWav(WavLayout{}, Pcm16(samples))) ? path : "";
}

// Sounds the reference click on the recording, then plays `samples` as a WAV in `dir`; null
// with `error` set when something could not be started.
TMvChannelPtr PlayAfterClick(const std::string& dir, const std::string& name, const std::vector<int16_t>& samples,
                             MonitorRecorder& recorder, std::string& error) {
  const std::string path = WriteWav(dir, name, samples);
  if (path.empty() || !recorder.ok()) {
    error = path.empty() ? "cannot write the file" : recorder.error();
    return nullptr;
  }
  // The 100 ms sleeps keep the click in silence and ahead of the file, where FirstLoud finds it as
  // the first sample above kClickFound.
  Sleep(0.1);
  recorder.PlayReferenceClick();
  Sleep(0.1);
  TMvChannelPtr channel = PlayMusic(path, 0);
  if (!channel) error = "cannot play the file";
  return channel;
}

}  // namespace

std::vector<int16_t> PositionCoded16(int64_t frames) {
  std::vector<int16_t> s(2 * static_cast<size_t>(frames));
  for (int64_t i = 0; i < frames; ++i) {
    // Example: frame 5000 gives left 1024 + 4 * 904 = 4640 and right -(1024 + 4 * 1) = -1028, and
    // the largest left value, 1024 + 4 * 4095 = 17404, fits in 16 bits.
    s[2 * i] = static_cast<int16_t>(1024 + 4 * (i % 4096));
    s[2 * i + 1] = static_cast<int16_t>(-(1024 + 4 * (i / 4096 % 4096)));
  }
  return s;
}

int64_t DecodePosition(float left, float right) {
  const long l = std::lround(left * 32767.0);
  const long r = std::lround(-right * 32767.0);
  // Silence decodes to values near 0, below the 512 that is half the 1024 offset, so it answers
  // -1, and so does the click, whose right sample is positive. Example: l 4640 and r 1028 give 1 *
  // 4096 + 904 = 5000; lround on a quarter absorbs small rounding of the recorded float.
  if (l < 512 || r < 512) return -1;
  return std::lround((r - 1024) / 4.0) * 4096 + std::lround((l - 1024) / 4.0);
}

PauseResumeFigures MeasurePauseResume(const std::string& dir, double playSeconds, double pauseSeconds) {
  PauseResumeFigures fig;
  MonitorRecorder recorder;
  // Four seconds of coded frames, longer than play, pause and resume together at the defaults.
  TMvChannelPtr channel = PlayAfterClick(dir, "coded.wav", PositionCoded16(4 * 44100), recorder, fig.error);
  if (!channel) return fig;
  Sleep(playSeconds);
  const Clock::time_point paused = Clock::now();
  channel->SetPaused(1);
  Sleep(pauseSeconds);
  const Clock::time_point resumed = Clock::now();
  channel->SetPaused(0);
  Sleep(0.5);
  channel->Stop();
  Sleep(0.2);
  const std::vector<float>& rec = recorder.Finish();
  if (!recorder.ok()) {
    fig.error = recorder.error();
    return fig;
  }

  if (recorder.ClickFrame() < 0) {
    fig.error = "the reference click was not heard";
    return fig;
  }
  // Runs of decoded frames and the silences between them, from the first frame of the file on.
  const auto frames = static_cast<int64_t>(rec.size() / 2);
  const auto position = [&](int64_t f) { return DecodePosition(rec[2 * f], rec[2 * f + 1]); };
  // Starts 100 frames past the click and moves to the first frame that decodes, which is taken as
  // the file's first heard frame.
  int64_t f = recorder.ClickFrame() + 100;
  while (f > 0 && f < frames && position(f) < 0) ++f;
  if (f <= 0 || f >= frames) {
    fig.error = "the file was not heard";
    return fig;
  }
  int64_t stop = -1;
  int64_t resume = -1;
  int64_t last = position(f);
  for (++f; f < frames; ++f) {
    const int64_t p = position(f);
    if (p >= 0) {
      // Consecutive heard frames must step by one; any other step counts as a glitch.
      if (p != last + 1) ++fig.glitches;
      last = p;
      continue;
    }
    int64_t end = f;
    while (end < frames && position(end) < 0) ++end;
    // A silence shorter than 100 ms that ends before the recording does is a glitch. The first
    // longer one is the pause. A later long silence is the stop after Stop(). A first long silence
    // that runs to the recording's end leaves resume at frames, which is reported below.
    if (end - f < kLongSilence && end < frames) {
      ++fig.glitches;  // a gap while playing
    } else if (stop < 0) {
      stop = f;
      resume = end;
      if (end < frames) {
        // Example: last heard 30869 and first after the pause 30900 give 30 frames skipped; a
        // value below 30870 gives a negative count, meaning frames repeated.
        fig.continuity = position(end) - (last + 1);
        last = position(end) - 1;  // the jump across the pause is counted there
      }
    } else {
      break;  // the final stop
    }
    // The loop's ++f then lands on the first frame after the silence.
    f = end - 1;
  }
  if (stop < 0 || resume >= frames) {
    fig.error = "no pause and resume heard";
    return fig;
  }
  fig.pauseMs = recorder.MsAfter(paused, stop);
  fig.resumeMs = recorder.MsAfter(resumed, resume);
  if (std::isnan(fig.pauseMs)) fig.error = "the reference click was not heard";
  return fig;
}

MeterFigures MeasureMeterOffset(const std::string& dir) {
  MeterFigures fig;
  std::vector<int16_t> samples(2 * 44100, 0);
  const std::vector<int16_t> tone = Sine16(44100, 2, 1000.0, 0.5);
  samples.insert(samples.end(), tone.begin(), tone.end());
  MonitorRecorder recorder;
  TMvChannelPtr channel = PlayAfterClick(dir, "burst.wav", samples, recorder, fig.error);
  if (!channel) return fig;
  double left = 0.0;
  double right = 0.0;
  Clock::time_point read;
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(3);
  // read ends as the time of the poll that first saw a level; if none did, the levels stay zero
  // and the check further down reports it.
  while ((read = Clock::now()) < giveUp) {
    GetHeardChannelLevels(channel, left, right);
    if (left > 0.0 || right > 0.0) break;
    Sleep(0.001);
  }
  Sleep(0.2);
  channel->Stop();
  recorder.Finish();
  if (recorder.ClickFrame() < 0) {
    fig.error = "the reference click was not heard";
    return fig;
  }
  // Starts 100 frames past the click so that the click is not taken for the burst; 0.01 lies well
  // under the tone's 0.5 amplitude.
  const int64_t onset = recorder.FirstLoud(recorder.ClickFrame() + 100, 0.01f);
  if (onset < 0) {
    fig.error = "the burst was not heard";
    return fig;
  }
  if (!(left > 0.0 || right > 0.0)) {
    fig.error = "no level was read while the burst was heard";
    return fig;
  }
  // MsAfter answers the onset's time minus read, so the sign is turned: a positive offset means
  // the level was read after the burst was heard.
  fig.offsetMs = -recorder.MsAfter(read, onset);
  if (std::isnan(fig.offsetMs)) fig.error = "the reference click was not heard";
  return fig;
}
