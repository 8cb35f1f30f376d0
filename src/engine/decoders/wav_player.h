// WavPlayer: the music source for RIFF WAVE files. 8-bit unsigned and 16-bit signed mono or
// stereo PCM is delivered exactly as stored; 24/32-bit integer and 32/64-bit float PCM, and
// anything with more than two channels, is delivered as interleaved 32-bit float (bits 32),
// more than two channels downmixed to stereo. Only the "data" chunk is ever played.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"

class WavPlayer final : public IMvMusic {
 public:
  // How the stored samples are encoded.
  enum class Encoding : uint8_t { Unsigned8, Signed16, Signed24, Signed32, Float32, Float64 };

  // The facts of a validated format chunk; the loader builds them, the player plays them.
  struct Format {
    Encoding encoding = Encoding::Signed16;
    int32_t channels = 0;     // stored channels, 1..8
    int32_t sampleRate = 0;   // 1..384000
    int32_t byteRate = 0;     // as stored; kept, not used
    int32_t blockAlign = 0;   // stored bytes per frame
    uint32_t channelMask = 0; // speaker mask of an extensible header, else 0
  };

  // The data region is [dataStart, dataStart + dataBytes), whole stored frames only.
  WavPlayer(MvStreamPtr stream, const Format& format, int64_t dataStart, int64_t dataBytes);

  int32_t FillBuffer(uint8_t* buffer, int32_t bytes) override;
  int64_t Seek(int64_t target, int32_t unit) override;
  StoredFormat Stored() const override;  // "PCM" or "PCM float", the stored channels and bits

  int32_t byteRate() const { return format_.byteRate; }
  int32_t blockAlign() const { return format_.blockAlign; }
  int64_t dataStart() const { return dataStart_; }
  // True when the stored bytes are delivered unchanged.
  bool passthrough() const { return passthrough_; }
  // The header stated more data than the file holds (a cut download): what is there plays,
  // then the source stops with kFaultEndedEarly instead of ending.
  void MarkCut() { cut_ = true; }

 private:
  friend MvRef<WavPlayer> LoadWav(IMvStream* stream, std::string* why);  // sets the tags
  ~WavPlayer() override;

  struct Converter;  // scratch buffers and the downmix, only for converted formats

  void Rewind();
  // Converts up to `frames` stored frames (at most the scratch size) into `out`; answers the
  // frames converted, 0 when the stream delivered no whole frame.
  int32_t ConvertFrames(uint8_t* out, int32_t frames, bool* shortRead);

  Format format_;
  MvStreamPtr stream_;
  int64_t dataStart_;      // stream offset of the first sample byte
  int64_t dataBytes_;      // stored bytes of the data region
  int64_t cursor_ = 0;     // stored bytes consumed from the data start
  bool cut_ = false;       // see MarkCut
  bool passthrough_;
  int32_t outFrameBytes_;  // bytes per delivered frame
  // Bytes of one converted frame not yet handed out (a request that ended mid-frame).
  uint8_t carry_[8] = {};
  int32_t carryLen_ = 0;
  int32_t carryOff_ = 0;
  std::unique_ptr<Converter> converter_;
};

// Checks the header (RIFF, or RF64/BW64 with 64-bit sizes) and answers a player that owns the
// stream, or null and leaves the stream open and unowned for the next loader; then, for a file
// that is a WAV, why ("WAV: 0 channels") goes to *why when given.
MvRef<WavPlayer> LoadWav(IMvStream* stream, std::string* why = nullptr);
