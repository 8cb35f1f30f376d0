/*
 * Builds the bundle a channel joins into: a reference to the source and a resampler at the mix
 * rate, set up for the source's first-part format and lent its converter. It also sizes a history
 * for the largest part, then rewinds the source under its gate and decodes one fill, so the first
 * frame is known before the join.
 */
#include "engine/mix/next_track.h"

#include <algorithm>
#include <cstring>

#include "engine/mix/mv_sound.h"
#include "engine/mix/resampler_choice.h"

namespace {
constexpr int32_t kOutChannels = 2;
constexpr int32_t kOutBits = 32;
// This is the same size Resampler::Init gives its buffer for these output values: 2 * 4 * 128 =
// 1024 bytes, plus the padding.
constexpr int32_t kResamplerBytes = kOutChannels * (kOutBits / 8) * 128 + Resampler::kPadBytes;
}  // namespace

std::unique_ptr<NextTrack> NextTrack::Prepare(IMvMusic* src) {
  if (!src) return nullptr;
  std::unique_ptr<NextTrack> next(new NextTrack);
  next->source = MvRef<IMvMusic>(src);
  next->sound = dynamic_cast<IMvSound*>(src);
  Resampler& r = next->resampler;
  const double mixRate = GetMixRate();
  // A source of several formats starts in its first part, whose format is the one to set up.
  if (src->Parts().Several() && src->part.load() != 0) {
    SourceGate::Hold hold(src->gate);
    src->Seek(0, kUnitFrames);
  }
  r.Init(kOutChannels, kOutBits, mixRate);
  r.SetSource(src->channels.load(), src->bits.load(), src->sampleRate.load());
  if (!r.CanPlay()) return nullptr;
  if (src->Parts().Several()) {
    next->partConverters.Make(*src, mixRate);
    r.SetConverter(next->partConverters.Take(src->part.load()));
  } else {
    r.SetConverter(MakeConverter(src->sampleRate.load(), mixRate));
  }
  if (ChannelHistory::Enabled()) {
    int32_t frameBytes = 0;
    int32_t rateHz = 0;
    LargestPartFormat(*src, &frameBytes, &rateHz);
    next->history = std::make_unique<ChannelHistory>(frameBytes, rateHz, kResamplerBytes);
  }
  {
    SourceGate::Hold hold(src->gate);
    // Seeks only when the source is not already at its start, so a source already rewound above is
    // not sought again.
    if (src->position.load() != 0 || src->part.load() != 0) src->Seek(0, kUnitFrames);
    src->SetStatus(1);
    r.ClearFillArea();
    const int32_t size = r.FillBytes();
    const FillResult fill = src->Fill(r.FillTarget(), size);
    // The clamp keeps a negative or oversized count from the fill within the bytes the resampler
    // offered.
    r.Refill(std::clamp(fill.bytes, 0, size));
    if (fill.ended) r.MarkEndOfData();
  }
  r.FirstFrame(&next->firstLeft, &next->firstRight);
  return next;
}
