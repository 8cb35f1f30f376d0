// OggPlayer: the music source for Ogg Vorbis files, decoded with libvorbisfile over our byte
// stream. Every link of a chained file (logical streams one after the other, as stream
// recorders and `cat` make them) plays in order; the length is the sum of the links and seeks
// reach into any of them. Mono and stereo are delivered as 16-bit PCM; more than two channels
// are downmixed to stereo 32-bit float (16-bit samples scaled by 1/32767). Links that differ in
// rate or channels are parts of the source (format_parts.h), each delivered in its own format
// at its own rate.
// Seeks (StagedSource) are sample-accurate; a target before the start or past the end is a
// failed seek: the position stays and playback continues from there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/staged_source.h"

class OggPlayer final : public StagedSource {
 public:
  StoredFormat Stored() const override;  // "Vorbis", the stream's channels, no bit depth

 private:
  friend MvRef<OggPlayer> LoadOgg(IMvStream* stream, std::string* why);
  OggPlayer();
  ~OggPlayer() override;

  struct Decoder;  // libvorbisfile state and the conversion buffers
  static std::string TakeLinks(Decoder& d);
  std::unique_ptr<Decoder> d_;  // goes before the stream it reads (StagedSource owns that)
};

// Answers a player that owns the stream, or null and leaves the stream open, rewound to 0,
// for the next loader ("OGG decoder rejected"); for Ogg content, why ("Ogg Vorbis: ...") goes to
// *why.
MvRef<OggPlayer> LoadOgg(IMvStream* stream, std::string* why = nullptr);
