// FormatParts: the stretches of a source whose PCM format changes part-way through (the links
// of a chained Ogg file at other rates or channel counts, MPEG streams laid end to end). Each
// part is delivered in its own format, at its own rate; the playback channel joins one part to
// the next as it joins one track to the next, so no part is converted to another's rate.
//
// Units over the whole source: frames count every part's frames at its own rate, one part
// after the other; milliseconds are the parts' durations added up. Bytes only exist within a
// part (its own frame size).
//
// Filled by the loader before the source is shared; read-only afterwards, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FormatPart {
  int32_t sampleRateHz = 0;
  int32_t channels = 0;
  int32_t bits = 0;
  int64_t frames = 0;      // at its own rate
  int64_t startFrame = 0;  // in whole-source frames (the frames of the parts before)
  double startMs = 0.0;    // the durations of the parts before
};

class FormatParts {
 public:
  // Appends a part after the last one.
  void Add(int32_t sampleRateHz, int32_t channels, int32_t bits, int64_t frames);
  // Sets the frame count of part `index` (a length learned later), moving the parts after it.
  void SetFrames(size_t index, int64_t frames);

  // One part (or none): the source has one format throughout and nothing here applies.
  bool Several() const { return parts_.size() > 1; }
  size_t Count() const { return parts_.size(); }
  const FormatPart& operator[](size_t index) const { return parts_[index]; }
  const std::vector<FormatPart>& All() const { return parts_; }

  int64_t TotalFrames() const;
  int64_t TotalMs() const;
  // The part that whole-source frame `frame` (or millisecond `ms`) lies in, clamped to the
  // parts, and the frame within that part (clamped to its length).
  size_t PartOfFrame(int64_t frame, int64_t* within) const;
  size_t PartOfMs(int64_t ms, int64_t* within) const;

 private:
  void Restack(size_t from);
  std::vector<FormatPart> parts_;
};
