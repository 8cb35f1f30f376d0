// PartConverters: the library converters for a source whose format changes part-way
// (format_parts.h), one per distinct rate of its parts, made ahead where allocating is allowed.
// The channel lends the one for the part being played to its resampler and takes it back when
// the next part starts, so that the audio thread neither allocates nor frees at a part's edge.
//
// Threads: Make on the application or a loader thread; then the owner's (the audio thread once
// the channel holds it). Swap under the registry lock or by the audio thread in a join.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/decoders/mv_music.h"
#include "engine/mix/soxr_converter.h"

class PartConverters {
 public:
  // The converters for `source`'s parts to `outRateHz` (none for a source of one format, and
  // null ones while the raised-cosine interpolator is chosen).
  void Make(const IMvMusic& source, double outRateHz);
  bool Empty() const { return slotOfPart_.empty(); }
  // Hands out the converter for part `part` (null when none, or already out).
  std::unique_ptr<SoxrConverter> Take(int32_t part);
  // Takes back the converter lent for part `part`. A slot never holds two: one already there
  // is handed back to the caller (to free off the audio thread); normally null.
  std::unique_ptr<SoxrConverter> Give(int32_t part, std::unique_ptr<SoxrConverter> converter);
  // Whether two parts use the same converter (one rate).
  bool Shared(int32_t a, int32_t b) const;
  void Swap(PartConverters& other) noexcept;

 private:
  int32_t SlotOf(int32_t part) const;
  std::vector<int32_t> slotOfPart_;
  std::vector<std::unique_ptr<SoxrConverter>> slots_;
};

// The largest frame size and rate among a source's parts (its own format when it has one):
// what a channel's history is sized for.
void LargestPartFormat(const IMvMusic& source, int32_t* frameBytes, int32_t* sampleRateHz);
