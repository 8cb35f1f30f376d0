// StagedSource: the music source of a decoder that works a block at a time (FLAC, libsndfile's
// formats, WavPack, MPEG audio, Opus, Ogg Vorbis, FFmpeg's formats). FillBuffer and Seek live
// here, once; a decoder supplies its Codec: the block decode, the rewind, the seek to a frame,
// and what it knows of its frames. The concrete source attaches its codec in its constructor
// and sets the format fields in its loader (Ready).
//
// Seek, for every such source: the target becomes a frame (a byte inside a frame names that
// frame; units the source does not seek by name frame 0); a target before the start goes to the
// start and one at or past the end ends the source (status 0, the position at the end), unless
// the codec refuses targets outside its data (then such a seek fails). A seek that lands makes
// the source deliver again (status 1) from the frame reached; one that fails puts the decoder
// back where playback was and keeps the position. The fault of an earlier end is cleared.
// In a source of several parts a target in frames or milliseconds names a part and a frame in
// it (bytes: within the current part); the codec is moved into that part first.
// Threads: FillBuffer and Seek on whichever thread holds the gate (IMvMusic).
#pragma once

#include <cstdint>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/staged_block.h"

class StagedSource : public IMvMusic {
 public:
  // A block decoder as the skeleton drives it. Counts are in delivered frames.
  class Codec {
   public:
    // Decodes the next block into Block() (Clear, then Staged). False at the end of the data,
    // the block left empty.
    virtual bool DecodeBlock() = 0;
    // Back to frame 0, sample-exact, the block empty. False when the decoder cannot.
    virtual bool Rewind() = 0;
    // Whole frames straight into out (at most `bytes` bytes), bypassing the block: the bytes
    // delivered, 0 at the end of the data, or -1 when this request is for the block path.
    virtual int64_t ReadDirect(uint8_t* /*out*/, int32_t /*bytes*/) { return -1; }
    // Asked when DecodeBlock answered false: why the data ended before its true end (the file
    // was changed, cut short, cannot be read, or is damaged), or null at its true end.
    virtual const char* Fault() const { return nullptr; }
    // The block the decoder stages its output in.
    virtual StagedBlock& Block() = 0;
    // The frames the source delivers in all; INT64_MAX while nobody knows.
    virtual int64_t TotalFrames() const = 0;
    // The frame just past the last one taken from the decoder (those still staged included).
    virtual int64_t DecodedFrames() const = 0;
    // Puts the decoder so that the next frame delivered is `frame` (0 <= frame < TotalFrames),
    // the block empty on entry (the decoder may stage the frames from `frame` on). False when
    // it cannot: the skeleton then moves it back.
    virtual bool MoveTo(int64_t frame) = 0;
    // Nothing is left to deliver: a seek to `frame` (at or past the end) or a decoder that
    // could not go back. The next seek or rewind moves the decoder again.
    virtual void SkipToEnd(int64_t frame) = 0;
    // False for a codec whose targets before the start or past the end are failed seeks.
    virtual bool ClampsTargets() const { return true; }

    // A source whose format changes part-way (format_parts.h); counts above are then the
    // current part's. Asked at the end of the data when there was no fault: the part that
    // follows the one that ended (the first when `looping` at the last), or -1 when the
    // source ends.
    virtual int32_t PartAfter(bool /*looping*/) const { return -1; }
    // Makes part `index` current (its format and counts), the decoder anywhere: a MoveTo follows.
    virtual void SelectPart(int32_t /*index*/) {}
    // Goes on into part `index` after the current one ended: its first frame is next. False
    // when the decoder cannot.
    virtual bool EnterPart(int32_t /*index*/) { return false; }

   protected:
    ~Codec() = default;
  };

  // Hands out staged bytes and decodes more; at the end of the data without loop mode the
  // source ends (position 0, the decoder rewound when playback resumes); with it, it goes on
  // from frame 0 in the same request, and a pass that yields nothing ends it instead of
  // spinning. A decoder that breaks ends the source where it broke, looping or not, with its
  // fault. No allocation: the audio thread's.
  FillResult Fill(uint8_t* buffer, int32_t bytes) final;
  int32_t FillBuffer(uint8_t* buffer, int32_t bytes) final { return Fill(buffer, bytes).bytes; }
  int64_t Seek(int64_t target, int32_t unit) final;
  bool EnterPart(int32_t index) final;

 protected:
  StagedSource() = default;
  ~StagedSource() override = default;

  // The decoder of this source, from the concrete constructor on; it outlives every call.
  void Attach(Codec& codec) { codec_ = &codec; }
  // The loader accepted the file: `totalFrames` frames (INT64_MAX: unmeasured, so length 0 and
  // not seekable) of the format fields already set, at the start, ready to deliver.
  void Ready(int64_t totalFrames);
  // The source owns the stream its codec reads from here on (the loader accepted it); it is
  // closed after the concrete source, and with it the codec, is gone.
  void Own(IMvStream* stream) { stream_.reset(stream); }

 private:
  MvStreamPtr stream_;
  Codec* codec_ = nullptr;
};
