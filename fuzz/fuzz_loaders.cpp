// Offers arbitrary bytes to the registered loaders through a memory bank, then drains the
// source it makes: whole reads with odd request sizes, seeks in every unit, a looping pass, and
// finally a few blocks played through the offline render driver on a channel.
//
// Built once per format and once for all (fuzz/CMakeLists.txt): MV_FUZZ_FORMAT names one
// extension of the format to keep ("wav", "flac", "ogg", "opus", "mp3", "mod", "669", "m4a"); the other loaders are taken
// out of the registry so that every input reaches that decoder. Without it every format that
// registers in MvEngineInit gets the bytes, in order.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frontend/engine_init.h"
#include "platform/memory_bank.h"
#include "engine/mix/mv_channel.h"
#include "engine/frontend/mv_loader.h"
#include "engine/output/render_driver.h"

namespace {

// Bounds the work per input: a source may be long (a tiny header can declare hours of a
// tracker song) or loop. 2 MiB is about 12 s of 16-bit stereo, well past any seed.
constexpr int64_t kMaxBytesPerPass = 2 << 20;
constexpr int kMaxRequestsPerPass = 4096;
// Blocks of the mix pass rendered from the cued source (the mixer's own period).
constexpr int32_t kRenderFrames = 1024;
constexpr int kRenderBlocks = 6;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Float sources must never deliver NaN or infinities: they would poison the mix. Requests may
// end inside a sample, so the bytes are checked as one continuous stream.
class FiniteCheck {
 public:
  void Feed(const uint8_t* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      pending_[fill_++] = p[i];
      if (fill_ == 4) {
        float f;
        std::memcpy(&f, pending_, 4);
        Check(std::isfinite(f));
        fill_ = 0;
      }
    }
  }

 private:
  uint8_t pending_[4] = {};
  int fill_ = 0;
};

// Reads from the current position until the source ends or the bounds are reached.
int64_t Drain(TMusic& m, std::vector<uint8_t>& buf, int32_t request) {
  int64_t total = 0;
  FiniteCheck finite;
  for (int i = 0; i < kMaxRequestsPerPass && total < kMaxBytesPerPass; ++i) {
    const int32_t got = m.FillBuffer(buf.data(), request);
    Check(got >= 0 && got <= request);
    if (m.GetBits() == 32) finite.Feed(buf.data(), got);
    total += got;
    if (got < request || m.GetStatus() == 0) {
      // A file whose format changes part-way: on into its next part, as a channel goes (not
      // back to the first, which a looping pass does).
      const int32_t next = m.Music ? m.Music->partAfter.load() : -1;
      if (next <= 0 || !m.Music->EnterPart(next)) break;
    }
  }
  return total;
}

#ifdef MV_FUZZ_FORMAT
bool HasExtension(const MvLoader& loader, const std::string& ext) {
  std::stringstream list(loader.Ext);
  std::string item;
  while (std::getline(list, item, ','))
    if (item == ext) return true;
  return false;
}
#endif

void Initialise() {
  MvEngineInit();
#ifdef MV_FUZZ_FORMAT
  std::vector<MvLoader>& loaders = MvLoader::List();
  std::erase_if(loaders, [](const MvLoader& l) { return !HasExtension(l, MV_FUZZ_FORMAT); });
  Check(loaders.size() == 1);  // the format named at build time is registered, once
#endif
}

// Plays the source from its start on a channel of the offline render driver: the whole
// pipeline a player runs (channel, resampler, mix pass), at the rate given.
void Render(TMusic& music, float rate) {
  RenderDriver driver;
  driver.Startup();
  IMvMusic* source = music.Music.get();
  source->SetLoopMode(0);
  source->Seek(0, kUnitFrames);
  IMvChannel* channel = Cue(source, nullptr);
  Check(channel != nullptr);
  channel->SetRate(rate);
  channel->SetPaused(0);
  std::vector<float> block(2 * kRenderFrames);
  for (int i = 0; i < kRenderBlocks && channel->Playing(); ++i) {
    driver.Render(block.data(), kRenderFrames);
    for (float v : block) Check(std::isfinite(v));
  }
  channel->Stop();
  Mv_ReleaseChannel(channel);
  driver.Render(nullptr, 0);  // reaps the channel, which gives back its reference on the source
  driver.Shutdown();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = (Initialise(), true);
  (void)initialised;

  auto bank = std::make_shared<MemoryBank>(std::vector<uint8_t>(data, data + size));
  std::string why;
  TMusicPtr music = LoadMusic(bank, &why);
  if (!music) {
    // A refusal always says why, in one short line.
    Check(!why.empty() && why.size() < 200 && why.find('\n') == std::string::npos);
    return 0;
  }

  // Queries never fail, whatever the header said.
  const int64_t length = music->GetLength(0);
  Check(length >= 0);
  music->GetLength(1);
  music->GetLength(2);
  music->GetPosition(0);
  music->GetFormat();
  Check(music->GetChannels() >= 0 && music->GetBits() >= 0 && music->GetSampleRate() >= 0);

  // Request sizes: the mixer's 1024 bytes, and sizes that cut through frames.
  std::vector<uint8_t> buf(4099);
  Drain(*music, buf, 1024);

  if (music->IsSeekable()) {
    const int64_t frames = music->GetLength(1);
    const int64_t targets[] = {0, frames / 2, frames - 1, frames, frames + 1000, -5};
    for (int32_t unit : {0, 1, 2, 4, 5}) {
      for (int64_t t : targets) {
        music->Seek(unit == 0 ? t * 3 : t, unit);
        uint8_t small[7];
        Check(music->FillBuffer(small, 7) <= 7);
      }
    }
    music->Seek(0, 1);
    Drain(*music, buf, 4099);
  }

  // A looping pass: must come back from every request, however little data there is.
  music->SetLoopMode(1);
  music->SetStatus(1);
  music->Seek(0, 1);
  for (int i = 0; i < 16; ++i) {
    const int32_t got = music->FillBuffer(buf.data(), 333);
    Check(got >= 0 && got <= 333);
  }

  // Through the mixer, at the source's own rate and at a rate chosen by the input (a factor
  // between 1/4 and 4, so that resampling both skips and repeats source frames).
  Render(*music, 1.0f);
  const float rate = std::exp2(static_cast<float>((size ? data[size - 1] : 0) % 64) / 16.0f - 2.0f);
  Render(*music, rate);
  return 0;
}
