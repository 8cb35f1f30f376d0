// The application thread steers channels while another thread runs the mix pass continuously.
// Meant for the ThreadSanitizer build (0 reports), and must not crash or hang anywhere.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "engine/mix/mem_audio_stream.h"
#include "support/mix_harness.h"
#include "engine/output/mix_pass.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "engine/output/render_driver.h"
#include "support/test_source.h"

TEST(Threads, ApplicationSteersChannelsWhileTheMixPassRuns) {
  ReleaseAllChannels();
  // 4 × 5000 bytes is 5000 frames of 16-bit stereo, and i * 13 wraps modulo 256 so the bytes keep
  // changing; pcm8 is 3000 frames of 8-bit stereo, all one value.
  std::vector<uint8_t> pcm16(4 * 5000);
  for (size_t i = 0; i < pcm16.size(); ++i) pcm16[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t> pcm8(2 * 3000, 0x90);

  std::atomic<bool> stop{false};
  std::atomic<int64_t> passes{0};
  std::vector<float> capture(2 * 512);
  // The mix pass runs on its own thread with its own RenderDriver, 256 frames per pass, until stop
  // is set; passes lets the steering loop see how far it got.
  std::thread mixer([&] {
    RenderDriver driver;
    std::vector<float> out(2 * 256);
    while (!stop.load()) {
      driver.Render(out.data(), 256);
      passes.fetch_add(1);
    }
  });

  // A fixed seed repeats the same steering steps each run, though how they interleave with the mix
  // thread still varies.
  std::mt19937 rng(42);
  std::vector<MvRef<IMvMusic>> sources;
  std::vector<IMvChannel*> live;
  // Each source stays referenced in sources until after the mix thread has joined and all channels
  // are released, so no channel outlives its source.
  auto newSource = [&]() -> IMvMusic* {
    switch (rng() % 3) {
      case 0: sources.push_back(Mv_CreateSound(2, 16, 22050, static_cast<int64_t>(pcm16.size()), pcm16.data(), 1)); break;
      case 1: sources.push_back(Mv_CreateSound(2, 8, 44100, static_cast<int64_t>(pcm8.size()), pcm8.data(), 0)); break;
      default: sources.push_back(MvRef<IMvMusic>(TestSource::Create(pcm16, 2, 16, 48000))); break;
    }
    return sources.back().get();
  };
  for (int i = 0; i < 6; ++i) {
    IMvChannel* c = Cue(newSource(), nullptr);
    c->SetPaused(0);
    live.push_back(c);
  }

  const int64_t target = 600;
  // Ends only once both 600 passes and 8000 steps are done, so neither a slow nor a fast mix
  // thread cuts the run short.
  for (int step = 0; passes.load() < target || step < 8000; ++step) {
    // Cases 9 and 11 can empty live; one channel is cued first so a channel can always be picked.
    if (live.empty()) {
      IMvChannel* c = Cue(newSource(), nullptr);
      c->SetPaused(0);
      live.push_back(c);
    }
    IMvChannel* c = live[rng() % live.size()];
    switch (rng() % 14) {
      case 0: c->SetVolume(static_cast<float>(rng() % 300) / 100.0f); break;
      case 1: c->SetPan(static_cast<float>(static_cast<int>(rng() % 300) - 150) / 100.0f); break;
      // Rates run from -1.00 to 2.99, so zero and negative rates occur.
      case 2: c->SetRate(static_cast<float>(static_cast<int>(rng() % 400) - 100) / 100.0f); break;
      case 3: c->SetPaused(static_cast<int32_t>(rng() % 2)); break;
      // Up to 5999 frames, past the end of both sound lengths (5000 and 3000 frames).
      case 4: c->Seek(static_cast<int64_t>(rng() % 6000), kUnitFrames); break;
      case 5: c->SetLoopMode(static_cast<int32_t>(rng() % 2)); break;
      // Start and end are drawn independently, so start may lie after end.
      case 6: c->SetLoopPoints(static_cast<int64_t>(rng() % 3000), static_cast<int64_t>(rng() % 3000)); break;
      case 7: Mv_SetChannelRateAdjuster(c, static_cast<double>(static_cast<int>(rng() % 200) - 100) / 400.0); break;
      case 8: {
        double l, r;
        c->GetLevels(&l, &r);
        (void)c->GetPosition(static_cast<int32_t>(rng() % 3));
        (void)c->Playing();
        break;
      }
      case 9: c->Stop(); break;
      case 10: Mv_CaptureMix(capture.data(), 512); break;
      case 11: {  // release: the registry owns it from now on
        if (rng() % 4 == 0) {
          c->Stop();
        } else {  // released while playing: it must end by itself, then the mix pass frees it
          c->SetLoopMode(0);
          c->SetRate(1.0f);
          c->SetPaused(0);
        }
        Mv_ReleaseChannel(c);
        // Once released, c leaves live and is never touched again here.
        live.erase(std::find(live.begin(), live.end(), c));
        break;
      }
      case 12: {
        // Caps the live channels at 10.
        if (live.size() >= 10) break;
        IMvChannel* n = Cue(newSource(), nullptr);
        n->SetPaused(0);
        live.push_back(n);
        break;
      }
      // Only value 13 gets here: c is bound again to any existing source, possibly its own.
      default: Cue(sources[rng() % sources.size()].get(), c); c->SetPaused(0); break;  // rebind
    }
    if (step % 64 == 0) std::this_thread::yield();
  }
  // Channels are released while the mix thread still runs; only then is it stopped and joined, and
  // sources are dropped last.
  for (IMvChannel* c : live) {
    c->Stop();
    Mv_ReleaseChannel(c);
  }
  stop.store(true);
  mixer.join();
  ReleaseAllChannels();
  sources.clear();
  EXPECT_GE(passes.load(), target);
}

TEST(Threads, StreamingChannelsPauseResumeAndStopWhileFilling) {
  std::vector<uint8_t> pcm(20 * 44100, 7);
  // Rounds cycle through 0 to 4 pause and resume pairs; odd rounds stop before delete, even rounds
  // delete a stream never stopped.
  for (int round = 0; round < 20; ++round) {
    const MvRef<TestSource> src(TestSource::Create(pcm, 2, 16, 44100));
    src->maxFill.store(0);
    std::vector<uint8_t> dest(pcm.size());
    MemAudioStream* s = Mv_CreateMemAudioStream(src.get(), dest.data());
    for (int i = 0; i < round % 5; ++i) {
      s->SetPaused(1);
      (void)s->GetPosition(kUnitFrames);
      s->SetPaused(0);
      (void)s->Playing();
    }
    if (round % 2) s->Stop();
    delete s;
  }
}
