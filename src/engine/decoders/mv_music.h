// IMvMusic: the engine's source of PCM. Decoders and the in-memory sound derive from it; a
// playback channel pulls bytes from it. Lengths and positions are 64-bit byte counts of the
// source's own PCM format (files over 2 GiB of PCM are ordinary).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/decoders/checksum_check.h"
#include "engine/decoders/format_parts.h"
#include "engine/decoders/music_tags.h"
#include "engine/decoders/mv_unit.h"
#include "engine/decoders/pcm_format.h"
#include "engine/decoders/source_gate.h"
#include "engine/decoders/stored_format.h"

// Why a source stopped before its true end (IMvMusic::fault). Cut short: the data ends before
// the length the file states (a cut download, a file shortened while it played); everything
// before the cut was delivered. Damaged: data the decoder cannot get past.
inline constexpr const char* kFaultEndedEarly = "cut short";
inline constexpr const char* kFaultDamaged = "damaged";

// What one fill answers. `bytes` delivered (0 to the request); `ended`: the data ended during
// this fill (not looping) or broke, so nothing more comes until a seek or a resume; `fault`:
// why it broke before its true end (kFaultEndedEarly, kFaultDamaged), null at the true end and
// while it plays. A stopped source's fill answers 0 bytes, not ended: it did not reach an end.
struct FillResult {
  int32_t bytes = 0;
  bool ended = false;
  const char* fault = nullptr;
};

class IMvMusic {
 public:
  // Destroys the concrete source; called by the last Release.
  using DisposeFn = void (*)(IMvMusic*);

  IMvMusic();
  IMvMusic(const IMvMusic&) = delete;
  IMvMusic& operator=(const IMvMusic&) = delete;

  // Writes up to `bytes` bytes of PCM into buffer and answers the bytes delivered (each source
  // defines what it reports). A source at its end or stopped sets status 0 (and fault first
  // when it broke).
  virtual int32_t FillBuffer(uint8_t* buffer, int32_t bytes) = 0;
  // The same fill, answering whether it ended and why, for the engine's callers (a playback
  // channel, a range, a gapless join), which then need not read status and fault back. The
  // base answers from FillBuffer and the fields it leaves; a source that knows at the end of
  // its fill loop answers directly (StagedSource).
  virtual FillResult Fill(uint8_t* buffer, int32_t bytes);
  // Moves to `target` in `unit` and answers the source's position in bytes afterwards: what
  // GetPosition(kUnitBytes) answers next. A seek that fails leaves the position as it was and
  // answers that. Every source keeps this meaning; each says where a target before the start,
  // past the end or in a unit it does not seek by goes.
  virtual int64_t Seek(int64_t target, int32_t unit) = 0;
  // True when Seek to this target may take far longer than an output period (a pass over the
  // whole song): the window's calls hand such a seek to a worker. Any thread.
  virtual bool SeekIsSlow(int64_t /*target*/, int32_t /*unit*/) const { return false; }
  virtual int64_t GetLength(int32_t unit);
  virtual int64_t GetPosition(int32_t unit);
  virtual int32_t GetStatus();
  virtual void SetStatus(int32_t value);
  virtual int32_t GetChannels();
  virtual int32_t GetBits();
  virtual int32_t GetSampleRate();
  virtual int32_t GetLoopMode();
  virtual void SetLoopMode(int32_t mode);
  virtual int32_t IsSeekable();
  virtual void Retain();
  virtual void Release();
  virtual int32_t GetRefCount();
  // What the file holds (codec, stored channels and bits), for display. The base answers the
  // delivered format with no codec name; each decoder says what it read.
  virtual StoredFormat Stored() const;
  // What the file says about itself, read by the loader from the file it plays (empty when it
  // says nothing). Set before the source is shared; read-only afterwards, any thread.
  const MusicTags& Tags() const { return tags_; }
  // Whether the decoded audio matched the checksum the file stores (checksum_check.h); the
  // base has none. Any thread.
  virtual ChecksumVerdict Verdict() const { return ChecksumVerdict::kNone; }
  // Binding a source to a playback channel lives with the channel (Cue in the mix library),
  // so that this folder does not depend on the mixer.

  // A source whose format changes part-way through lists its parts here (format_parts.h); empty
  // or one part: one format throughout. With several, the format fields, `length` and
  // `position` describe the part being played (`part`); frames and milliseconds (GetLength,
  // GetPosition, Seek) count over the whole source, bytes within the part. Each part ends as a
  // source ends (FillBuffer delivers less, status 0), with `partAfter` naming the part that
  // follows; EnterPart then moves on to it. Set by the loader; read-only afterwards.
  const FormatParts& Parts() const { return parts_; }
  // Moves a source that ended at the end of a part to the start of part `index` (its format
  // fields, length, position 0, status 1). False when the source has no such part or cannot
  // get there (it is then ended). Called by whichever thread drives the source.
  virtual bool EnterPart(int32_t index);
  // The part being played, and the one that follows the part that just ended (-1: none, the
  // source ended). Written by the thread that drives the source; read by any thread.
  std::atomic<int32_t> part{0};
  std::atomic<int32_t> partAfter{-1};

  // The delivered PCM format (frame size, unit conversions) from the format fields.
  PcmFormat Pcm() const { return PcmFormat(channels.load(), bits.load(), sampleRate.load()); }

  // Fields. Format fields are set once by the loader. The position, status and loop fields are
  // written by whichever thread drives the source (the audio callback through a channel, a
  // streaming worker, or the application) and read by the others, hence atomic. (The loop
  // region and rate step a channel hands to a source are read by the in-memory sound alone and
  // live there.)
  std::atomic<int32_t> sampleRate{0};
  std::atomic<int32_t> channels{0};
  std::atomic<int32_t> bits{0};
  std::atomic<int64_t> length{0};  // bytes
  std::atomic<int32_t> seekable{0};
  std::atomic<int64_t> position{0};  // bytes delivered since the start of the data
  std::atomic<int32_t> loopMode{0};
  std::atomic<int32_t> status{0};  // 1 can deliver, 0 ended or stopped
  std::atomic<int32_t> refCount{0};
  // Why the source stopped before its true end: the file could not be read, was changed or
  // damaged while it played. Null while none; a static text. Set by the decoding thread before it
  // sets status 0; cleared by Seek. Read by any thread once it saw status 0.
  std::atomic<const char*> fault{nullptr};
  // Where the decoder first skipped damage it could resynchronise past (a hole in an Ogg stream,
  // a packet that failed to decode), in bytes of the delivered PCM; -1 while none. Set by the
  // decoding thread, kept across seeks (it is reported once), read by any thread.
  std::atomic<int64_t> damageSkippedAt{-1};
  // The ReplayGain factor (linear) the application chose for this music when it cued it; the
  // playback channel multiplies it into its volume. 1 leaves the music as decoded.
  std::atomic<float> replayGain{1.0f};
  DisposeFn dispose = nullptr;
  // Held by whichever thread runs FillBuffer or Seek, so that two threads never run one decoder
  // (see source_gate.h). The source's own calls do not take it.
  SourceGate gate;

 protected:
  virtual ~IMvMusic();

  MusicTags tags_;  // filled by the loader
  FormatParts parts_;  // filled by the loader of a source whose format changes
  // For such a source's Seek: the part and the frame within it that a whole-source target in
  // frames or milliseconds names (bytes: within the current part).
  int32_t PartOfTarget(int64_t target, int32_t unit, int64_t* within);
  // Makes part `index`'s format, length and position (`withinFrames`) the source's.
  void ShowPart(int32_t index, int64_t withinFrames);
};
