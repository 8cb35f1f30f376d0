/*
 * Each part's startFrame and startMs are running sums of the lengths of the parts before it. Add
 * and SetFrames change one length, then Restack recomputes the starts of the parts after it. The
 * lookups scan for the last part whose start is at or before the asked position.
 */
#include "engine/decoders/format_parts.h"

#include <algorithm>
#include <cmath>

void FormatParts::Add(int32_t sampleRateHz, int32_t channels, int32_t bits, int64_t frames) {
  FormatPart p;
  p.sampleRateHz = sampleRateHz;
  p.channels = channels;
  p.bits = bits;
  // Negative frame counts are stored as 0.
  p.frames = std::max<int64_t>(frames, 0);
  parts_.push_back(p);
  Restack(parts_.size() - 1);
}

void FormatParts::SetFrames(size_t index, int64_t frames) {
  if (index >= parts_.size()) return;
  parts_[index].frames = std::max<int64_t>(frames, 0);
  Restack(index + 1);
}

void FormatParts::Restack(size_t from) {
  // Part 0 always starts at 0. A rate of 0 adds no milliseconds. Example: part 0 holds 44100
  // frames at 44100 Hz, so part 1 starts at frame 44100 and at 1000 ms.
  for (size_t i = std::max<size_t>(from, 1); i < parts_.size(); ++i) {
    const FormatPart& before = parts_[i - 1];
    parts_[i].startFrame = before.startFrame + before.frames;
    parts_[i].startMs = before.startMs + (before.sampleRateHz > 0 ? static_cast<double>(before.frames) * 1000.0 /
                                                                        before.sampleRateHz
                                                                  : 0.0);
  }
}

int64_t FormatParts::TotalFrames() const {
  return parts_.empty() ? 0 : parts_.back().startFrame + parts_.back().frames;
}

int64_t FormatParts::TotalMs() const {
  if (parts_.empty()) return 0;
  const FormatPart& last = parts_.back();
  const double ms = last.startMs + (last.sampleRateHz > 0 ? static_cast<double>(last.frames) * 1000.0 / last.sampleRateHz : 0.0);
  return static_cast<int64_t>(ms);
}

size_t FormatParts::PartOfFrame(int64_t frame, int64_t* within) const {
  size_t k = 0;
  while (k + 1 < parts_.size() && frame >= parts_[k + 1].startFrame) ++k;
  // On an empty list, k stays 0 and within is 0.
  if (within) *within = parts_.empty() ? 0 : std::clamp<int64_t>(frame - parts_[k].startFrame, 0, parts_[k].frames);
  return k;
}

size_t FormatParts::PartOfMs(int64_t ms, int64_t* within) const {
  size_t k = 0;
  while (k + 1 < parts_.size() && static_cast<double>(ms) >= parts_[k + 1].startMs) ++k;
  if (within) {
    *within = 0;
    if (!parts_.empty()) {
      const FormatPart& p = parts_[k];
      // Example: 1500 ms in a part starting at 1000 ms at 48000 Hz gives floor(500 × 48) = 24000
      // frames.
      const double frames = std::floor((static_cast<double>(ms) - p.startMs) * p.sampleRateHz / 1000.0);
      *within = std::isfinite(frames) ? static_cast<int64_t>(std::clamp(frames, 0.0, static_cast<double>(p.frames))) : 0;
    }
  }
  return k;
}
