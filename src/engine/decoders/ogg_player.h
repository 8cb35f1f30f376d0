// OggPlayer: the music source for Ogg Vorbis files, decoded with libvorbisfile over our byte
// stream. Every link of a chained file (logical streams one after the other, as stream
// recorders and `cat` make them) plays in order; the length is the sum of the links and seeks
// reach into any of them. Mono and stereo are delivered as 16-bit PCM; more than two channels
// are downmixed to stereo 32-bit float (16-bit samples scaled by 1/32767). Links that differ in
// rate or channels are parts of the source (format_parts.h), each delivered in its own format
// at its own rate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"

class OggPlayer final : public IMvMusic {
 public:
  // Called by whichever thread drives the source; calls are serialised by the caller.
  // Answers the bytes actually written: the whole request unless the data ended first.
  int32_t FillBuffer(uint8_t* buffer, int32_t bytes) override;
  // Sample-accurate: the next frame delivered is the target. Answers the new position in
  // bytes; a failed seek leaves the position unchanged and playback continues from there.
  int64_t Seek(int64_t target, int32_t unit) override;
  StoredFormat Stored() const override;  // "Vorbis", the stream's channels, no bit depth
  bool EnterPart(int32_t index) override;

 private:
  friend MvRef<OggPlayer> LoadOgg(IMvStream* stream, std::string* why);
  OggPlayer();
  ~OggPlayer() override;

  struct Decoder;  // libvorbisfile state and the conversion buffers
  static std::string TakeLinks(Decoder& d);
  std::unique_ptr<Decoder> d_;
  MvStreamPtr stream_;  // what d_ reads, owned once the loader accepted it
};

// Answers a player that owns the stream, or null and leaves the stream open, rewound to 0,
// for the next loader ("OGG decoder rejected"); for Ogg content, why ("Ogg Vorbis: ...") goes to
// *why.
MvRef<OggPlayer> LoadOgg(IMvStream* stream, std::string* why = nullptr);
