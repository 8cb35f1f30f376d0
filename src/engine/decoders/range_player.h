// RangePlayer: a music source that plays one range of another, such as one track of a cue
// sheet over a whole recording. It binds the inner source to the range's first frame, ends at
// the range's last, and answers lengths, positions and seeks relative to the range, so that
// the time line and seeks of a track are its own. The inner source is its alone: nothing else
// calls it (its gate is not taken; the range's own gate covers it).
#pragma once

#include <cstdint>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"

class RangePlayer final : public IMvMusic {
 public:
  // [startFrame, endFrame) of `inner`, in its frames, already clamped to its length and
  // non-empty (MakeRangePlayer checks). Seeks the inner source to startFrame.
  RangePlayer(MvRef<IMvMusic> inner, int64_t startFrame, int64_t endFrame);

  // Delivers at most up to the range's end; with loop mode on, starts again at the range's
  // first frame. Called by whichever thread holds the gate (the audio thread among them).
  int32_t FillBuffer(uint8_t* buffer, int32_t bytes) override;
  // Targets in bytes or frames of the range (0 = its first frame), clamped to the range;
  // other units go to the start.
  int64_t Seek(int64_t target, int32_t unit) override;
  StoredFormat Stored() const override;

  int64_t startFrame() const { return startFrame_; }
  int64_t endFrame() const { return endFrame_; }

 private:
  ~RangePlayer() override = default;

  MvRef<IMvMusic> inner_;
  int64_t startFrame_;
  int64_t endFrame_;
};

// A range of `inner` (endFrame -1 or past its end: to its end). Null when inner is null, not
// seekable while the range starts after 0, has no frame size, or the range is empty after
// clamping (it starts at or past the end).
MvRef<IMvMusic> MakeRangePlayer(MvRef<IMvMusic> inner, int64_t startFrame, int64_t endFrame);
