// FfmpegInput: libavformat reading one of our byte streams (never a path or URL), with the
// audio stream the player would decode. Only content that FFmpeg's probe names with confidence,
// that no demuxer of other media or of lists claims, and that holds an audio stream FFmpeg can
// decode is taken. The stream stays the caller's and must outlive the input. Any one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_stream.h"

struct AVCodec;
struct AVFormatContext;
struct AVIOContext;

class FfmpegInput {
 public:
  // Answers the opened input, or null with why (empty when FFmpeg does not take the content
  // for audio of its own at all; "FFmpeg: ..." when it does and cannot play it). Reads from
  // the stream's current position on; leaves it wherever reading stopped.
  static std::unique_ptr<FfmpegInput> Open(IMvStream* stream, std::string* why);
  // Whether Open's probe, given the first `size` bytes of some content, would name a demuxer
  // it takes (with the same threshold and refusals). Reads nothing else. Any thread.
  static bool MayTake(const uint8_t* head, size_t size);
  ~FfmpegInput();
  FfmpegInput(const FfmpegInput&) = delete;
  FfmpegInput& operator=(const FfmpegInput&) = delete;

  AVFormatContext* format() const { return format_; }
  AVIOContext* io() const { return io_; }
  int audioStream() const { return audioStream_; }
  const AVCodec* decoder() const { return decoder_; }
  // The demuxer's short name ("mov,mp4,m4a,3gp,3g2,mj2", "asf", "tta").
  const char* demuxer() const;

 private:
  FfmpegInput() = default;

  IMvStream* stream_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  int audioStream_ = -1;
  const AVCodec* decoder_ = nullptr;
};
