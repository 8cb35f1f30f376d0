/*
 * Groups a multi-format source's parts by sample rate, making one converter per distinct rate and
 * a part-to-slot table, so parts at one rate share a converter. Take moves a slot's converter out
 * to a resampler and Give moves it back; the slot is empty while it is lent. Swap exchanges the
 * whole set with another bundle's.
 */
#include "engine/mix/part_converters.h"

#include <algorithm>
#include <utility>

#include "engine/mix/resampler_choice.h"

void PartConverters::Make(const IMvMusic& source, double outRateHz) {
  // Both tables are cleared first, so a source of one format leaves Empty() true.
  slotOfPart_.clear();
  slots_.clear();
  const FormatParts& parts = source.Parts();
  if (!parts.Several()) return;
  std::vector<int32_t> rates;
  for (const FormatPart& p : parts.All()) {
    // For example, parts at 44100, 48000 and 44100 Hz give slots 0, 1 and 0, and two converters.
    const auto at = std::find(rates.begin(), rates.end(), p.sampleRateHz);
    if (at == rates.end()) {
      slotOfPart_.push_back(static_cast<int32_t>(rates.size()));
      rates.push_back(p.sampleRateHz);
      slots_.push_back(MakeConverter(p.sampleRateHz, outRateHz));
    } else {
      slotOfPart_.push_back(static_cast<int32_t>(at - rates.begin()));
    }
  }
}

int32_t PartConverters::SlotOf(int32_t part) const {
  if (part < 0 || static_cast<size_t>(part) >= slotOfPart_.size()) return -1;
  return slotOfPart_[static_cast<size_t>(part)];
}

std::unique_ptr<SoxrConverter> PartConverters::Take(int32_t part) {
  const int32_t slot = SlotOf(part);
  return slot < 0 ? nullptr : std::move(slots_[static_cast<size_t>(slot)]);
}

std::unique_ptr<SoxrConverter> PartConverters::Give(int32_t part, std::unique_ptr<SoxrConverter> converter) {
  const int32_t slot = SlotOf(part);
  // An unknown part or a null converter goes straight back to the caller.
  if (slot < 0 || !converter) return converter;
  std::swap(slots_[static_cast<size_t>(slot)], converter);
  return converter;
}

bool PartConverters::Shared(int32_t a, int32_t b) const {
  const int32_t slot = SlotOf(a);
  return slot >= 0 && slot == SlotOf(b);
}

void PartConverters::Swap(PartConverters& other) noexcept {
  slotOfPart_.swap(other.slotOfPart_);
  slots_.swap(other.slots_);
}

void LargestPartFormat(const IMvMusic& source, int32_t* frameBytes, int32_t* sampleRateHz) {
  *frameBytes = source.Pcm().FrameBytes();
  *sampleRateHz = source.sampleRate.load();
  for (const FormatPart& p : source.Parts().All()) {
    *frameBytes = std::max(*frameBytes, PcmFormat(p.channels, p.bits, p.sampleRateHz).FrameBytes());
    *sampleRateHz = std::max(*sampleRateHz, p.sampleRateHz);
  }
}
