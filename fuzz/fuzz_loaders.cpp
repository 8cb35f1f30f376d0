// Offers arbitrary bytes to every registered loader through a memory bank, then drains the
// source it makes: whole reads with odd request sizes, seeks in every unit, a looping pass.
// Every format that registers in MvEngineInit is covered without changes here.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine_init.h"
#include "memory_bank.h"
#include "mv_loader.h"

namespace {

// Bounds the work per input: a source may be long (a tiny header can declare hours of a
// tracker song) or loop.
constexpr int64_t kMaxBytesPerPass = 8 << 20;
constexpr int kMaxRequestsPerPass = 4096;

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
    if (got < request || m.GetStatus() == 0) break;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = (MvEngineInit(), true);
  (void)initialised;

  auto bank = std::make_shared<MemoryBank>(std::vector<uint8_t>(data, data + size));
  TMusicPtr music = LoadMusic(bank);
  if (!music) return 0;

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
  return 0;
}
