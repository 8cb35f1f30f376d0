// OpusPlayer: the music source for Ogg Opus files, decoded with libopusfile over our byte
// stream. libopusfile removes each link's pre-skip and applies the output gain of its header;
// every link of a chained file plays, in order, and the length is the sum of the links.
// Delivered format: 32-bit float at 48 kHz (Opus's own rate: the playback channel converts it
// like any other); mono when every link is mono, otherwise stereo, links of more than two
// channels downmixed and mono links sounding on both sides.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"

class OpusPlayer final : public IMvMusic {
 public:
  // Called by whichever thread drives the source; calls are serialised by the caller.
  // Answers the bytes actually written: the whole request unless the data ended first.
  int32_t FillBuffer(uint8_t* buffer, int32_t bytes) override;
  // Sample-accurate across links: the next frame delivered is the target. Answers the new
  // position in bytes; a failed seek leaves the position where it was.
  int64_t Seek(int64_t target, int32_t unit) override;
  StoredFormat Stored() const override;  // "Opus" in "Ogg", the first link's channels, 48 kHz

 private:
  friend MvRef<OpusPlayer> LoadOpus(IMvStream* stream, std::string* why);
  OpusPlayer();
  ~OpusPlayer() override;

  struct Decoder;  // libopusfile state and the staging block
  std::unique_ptr<Decoder> d_;
  MvStreamPtr stream_;  // what d_ reads, owned once the loader accepted it
};

// Answers a player that owns the stream, or null and leaves the stream open, rewound to 0,
// for the next loader ("Opus rejected"); for Ogg content whose first stream is Opus, why
// ("Opus: ...") goes to *why.
MvRef<OpusPlayer> LoadOpus(IMvStream* stream, std::string* why = nullptr);
