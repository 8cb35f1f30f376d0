// OpusPlayer: the music source for Ogg Opus files, decoded with libopusfile over our byte
// stream. libopusfile removes each link's pre-skip and applies the output gain of its header;
// every link of a chained file plays, in order, and the length is the sum of the links.
// Delivered format: 32-bit float at 48 kHz (Opus's own rate: the playback channel converts it
// like any other); mono when every link is mono, otherwise stereo, links of more than two
// channels downmixed and mono links sounding on both sides. Seeks (StagedSource) are
// sample-accurate across links.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/staged_source.h"

class OpusPlayer final : public StagedSource {
 public:
  StoredFormat Stored() const override;  // "Opus" in "Ogg", the first link's channels, 48 kHz

 private:
  friend MvRef<OpusPlayer> LoadOpus(IMvStream* stream, std::string* why);
  OpusPlayer();
  ~OpusPlayer() override;

  struct Decoder;  // libopusfile state and the staging block
  std::unique_ptr<Decoder> d_;  // goes before the stream it reads (StagedSource owns that)
};

// Answers a player that owns the stream, or null and leaves the stream open, rewound to 0,
// for the next loader ("Opus rejected"); for Ogg content whose first stream is Opus, why
// ("Opus: ...") goes to *why.
MvRef<OpusPlayer> LoadOpus(IMvStream* stream, std::string* why = nullptr);
