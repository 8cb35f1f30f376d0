// Resampler: one playback channel's rate converter and mixer. It holds one block of the source's
// PCM in `buffer`, reads it at a fractional position that advances by `step` source frames per
// output frame, interpolates neighbouring frames with a raised-cosine weight, converts 8-bit
// (unsigned), 16-bit and 32-bit float samples to float, applies volume and pan, and adds the
// result into interleaved stereo float output. It also keeps per-block peaks, smoothed meter
// levels and a decaying rate adjuster.
//
// Given a SoxrConverter (SetConverter), the source's frames go through libsoxr instead whenever
// they need converting: at another rate than the output's, or at a speed other than 1. A source
// at the output rate played at speed 1 never reaches the converter: its samples pass through
// unchanged from its first frame. Once a source has needed the converter it stays with it until
// its end (or a new source), so that a speed change back to 1 does not jump.
//
// Threads: what the application sets is in `controls` (atomics, see there). Everything else is
// the audio thread's: Begin, Run, Refill, SetActive and the end-of-data calls run there (Init,
// SetSource and CancelEndOfData too, from the application thread, under the registry lock or
// before the channel is mixed). The meter levels are written
// by the audio thread and read by the application thread, hence atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/mix/soxr_converter.h"

class Resampler {
 public:
  // The values the application writes, read by the audio thread at its next block (volume,
  // gains, the adjuster) or step computation (rate). Written without a lock, except `adjuster`,
  // which the audio thread decays: the application changes it through the channel's requests.
  struct Controls {
    std::atomic<double> volume{1.0};
    std::atomic<double> rate{1.0};       // the channel's playback rate factor
    std::atomic<double> gainLeft{1.0};   // the pan as two gains (SetPan)
    std::atomic<double> gainRight{1.0};
    std::atomic<double> adjuster{0.0};   // temporary rate offset; x0.9 every 513 output frames
  };

  Resampler() = default;
  ~Resampler() = default;
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Sizes (outChannels * outBits/8 * 128 bytes), allocates and zeroes the buffer; resets every field.
  void Init(int32_t outChannels, int32_t outBits, double outRate);
  void Free();
  // Source format. Unchanged format: nothing is reset. A different one: the buffered data
  // becomes silence of the new format and the kept counts are limited to what the buffer holds
  // in the new frame size.
  void SetSource(int32_t channels, int32_t bits, double rate);
  // pan in -1..1 (clamped by the caller): linear balance, the centre keeps both gains at 1.
  void SetPan(double pan);
  // The output rate (Hz) from the next block on; with a new source, before its first block.
  void SetOutRate(double rateHz) { outRate = rateHz; }
  double OutRate() const { return outRate; }
  void Begin(float* out, int64_t byteCount);
  // 1: source data is needed (fill FillTarget() with FillBytes() bytes, then Refill); 0: block done.
  int32_t Run();
  void Refill(int32_t bytesDelivered);

  static double Interpolate(double a, double b, double t);
  static double Interpolate8(double a, double b, double t);

  // Source frame size in bytes, (bits / 8) * channels; 0 for a degenerate format.
  int32_t FrameBytes() const;
  // Whole source frames the buffer holds.
  int32_t BufferFrames() const;
  // True when a frame of the source fits the buffer at least twice (a carried frame plus one
  // more) and the source has a positive sample rate; otherwise the source cannot be played.
  bool CanPlay() const;
  uint8_t* FillTarget() const { return buffer + carryBytes; }
  // Whole frames' worth of bytes from carryBytes to the end of the buffer.
  int32_t FillBytes() const;
  // The byte value of silence in the source format: 128 for unsigned 8-bit, else 0. Every part
  // of the buffer that holds no delivered data holds it, so that 8-bit sources do not start,
  // end or pad a short fill with a full-scale negative step.
  uint8_t SilenceByte() const { return srcBits == 8 ? 0x80 : 0x00; }
  // Sets the buffer from carryBytes to its end to silence (before each fill).
  void ClearFillArea();

  // End of the source. After MarkEndOfData the frames of the last fill are played to their end
  // without asking for more data; Drained() then answers true and the rest of the block is left
  // untouched. Restart() returns to the fresh state (zero buffer, nothing available), as before
  // the first fill. CancelEndOfData() resumes normal filling (after a seek or a new cue).
  void MarkEndOfData();
  void CancelEndOfData();
  bool Drained() const { return drained != 0; }
  bool EndOfDataMarked() const { return endOfData != 0; }
  void Restart();

  // Gapless joins (next_track.h). FirstFrame: the buffer's first frame as the mix scales it
  // (full scale 1.0), left and right (a mono frame on both). SetFrameAfterEnd: once the end of
  // data is marked, writes that value, in this source's format, as the frame after the last
  // delivered one, so that the last output frames interpolate towards the next source rather
  // than towards silence. Overshoot: after Drained(), how far (in source frames) the read
  // position went past the last delivered frame. TakeOverFrom: this resampler takes the source
  // state of `next` (buffer, format, counts, read position) and gives it its own; controls,
  // meters, the adjuster's counter and the current block stay; reading resumes at `readPos`
  // and the block goes on where it stopped. Audio thread, except FirstFrame (preparing thread).
  void FirstFrame(double* left, double* right) const;
  void SetFrameAfterEnd(double left, double right);
  // At the end of data, the source that follows (its resampler as NextTrack prepared it): when
  // the conversion goes on into it unchanged (same rate, both converted), the converter carries
  // on across the join instead of ending its output. Audio thread.
  void SetNext(const Resampler& next);
  double Overshoot() const { return readPosition - framesAvailable; }
  void TakeOverFrom(Resampler& next, double readPos);

  // The channel's playing flag for the coming block (1 = playing): a paused channel moves by
  // the adjuster alone.
  void SetActive(int32_t playing) { active = playing; }

  // The library converter for this source (null: the raised-cosine interpolator plays every
  // rate); answers the previous one. Where SetSource may be called (a new source), before its
  // first block.
  std::unique_ptr<SoxrConverter> SetConverter(std::unique_ptr<SoxrConverter> converter);
  bool HasConverter() const { return converter_ != nullptr; }
  // Whether the source's frames are going through the converter now.
  bool Converting() const { return converting_; }

  // Smoothed meter levels, 0..1, updated once per completed block. Any thread.
  double LevelLeft() const { return levelLeft.load(); }
  double LevelRight() const { return levelRight.load(); }
  // The step last computed, in source frames per output frame (the channel hands it to an
  // in-memory sound, which reads backwards while it is negative).
  double Step() const { return step; }
  // Where the audio thread stands (for the owner's checks and for tests).
  double ReadPosition() const { return readPosition; }  // source frames from the buffer's start
  int32_t FramesAvailable() const { return framesAvailable; }
  int32_t FramesDone() const { return framesDone; }  // output frames of the current block

  // The audio thread's running state between blocks, its buffer apart: what a channel keeps at
  // the start of each block to mix a stretch again (channel_history.h). Audio thread.
  struct Snapshot {
    int32_t carryBytes = 0;
    int32_t framesAvailable = 0;
    int32_t decayCounter = 0;
    int32_t endOfData = 0;
    int32_t drained = 0;
    bool fresh = false;
    double readPosition = 0.0;
    double step = 0.0;
    double adjuster = 0.0;
    double levelLeft = 0.0;
    double levelRight = 0.0;
  };
  Snapshot Save() const;
  void Restore(const Snapshot& snapshot);
  // The buffer and its pad (what a snapshot leaves out), and its size in bytes.
  uint8_t* Buffer() const { return buffer; }
  int32_t BufferBytesWithPad() const { return buffer ? bufferBytes + kPadBytes : 0; }

  Controls controls;

  static constexpr int32_t kPadBytes = 16;  // two frames of the widest format read (float stereo)

 private:
  int32_t Process();
  // The converter's path: like Loop, 1 when source data is needed, else 0 (block done or drained).
  int32_t LoopConverted();
  // Whether a source at `rate` at the current speed needs the converter.
  bool NeedsConversion(double rate) const;
  // The meter levels from the block's peaks, at the end of a block.
  void FinishBlock();
  template <typename Format, int32_t Channels>
  int32_t ProcessAs();
  template <typename Format, int32_t Channels, bool Ending>
  int32_t Loop();
  double ComputeStep(double adjust) const;
  // Keeps the last delivered frame as frame 0 of the next fill; answers the read position
  // `readPos` becomes relative to it.
  double CarryLastFrame(double readPos);

  // The audio thread's state.
  int32_t active = 0;
  int32_t bufferBytes = 0;
  uint8_t* buffer = nullptr;  // bufferBytes plus a zero pad of two frames, never filled
  int32_t carryBytes = 0;     // bytes at the buffer's start kept from the previous fill
  int32_t framesAvailable = 0;
  int32_t srcChannels = 0;
  int32_t srcBits = 0;
  double srcRate = 0.0;  // Hz
  double readPosition = 0.0;
  float* out = nullptr;  // next output frame of the current block
  int32_t outFrames = 0;
  int32_t done = 0;
  int32_t outChannels = 2;
  int32_t outBits = 32;
  double outRate = 44100.0;  // Hz
  int32_t framesDone = 0;
  double peakLeft = 0.0;  // of this channel's own contribution in the current block
  double peakRight = 0.0;
  std::atomic<double> levelLeft{0.0};
  std::atomic<double> levelRight{0.0};
  int32_t decayCounter = 0;  // output frames since the adjuster last decayed
  int32_t decayPeriod = 512;
  double step = 0.0;
  int32_t endOfData = 0;
  int32_t drained = 0;
  // Nothing delivered since Init or Restart: the first output frame waits for the first fill
  // (no frame of the empty buffer is played before the source's first one).
  bool fresh_ = true;
  std::unique_ptr<uint8_t[]> storage_;
  // The converter's state (audio thread; SetConverter before the source plays).
  std::unique_ptr<SoxrConverter> converter_;
  bool converting_ = false;
  bool continuesInto_ = false;  // the converter carries on into the next source
  float afterEndLeft_ = 0.0f;    // what follows the last delivered frame (SetFrameAfterEnd)
  float afterEndRight_ = 0.0f;
};
