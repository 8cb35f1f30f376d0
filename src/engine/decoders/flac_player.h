// FlacPlayer: the music source for FLAC files, native or in an Ogg container. libFLAC's stream
// decoder runs over our byte stream and fills a block buffer one FLAC frame at a time, on
// demand inside FillBuffer.
// Delivered format: 16-bit mono or stereo streams as 16-bit PCM; every other depth as 32-bit
// float scaled by 1/(2^(bits-1) - 1); more than two channels downmixed to stereo float.
// Seeks (StagedSource) are sample-accurate; a stream of unknown length plays unmeasured.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/staged_source.h"

class FlacPlayer final : public StagedSource {
 public:
  StoredFormat Stored() const override;  // "FLAC", STREAMINFO's channels and bits
  // STREAMINFO's MD5 against the samples decoded from the start to the end.
  ChecksumVerdict Verdict() const override;

 private:
  friend MvRef<FlacPlayer> LoadFlac(IMvStream* stream, std::string* why);
  FlacPlayer();
  ~FlacPlayer() override;

  struct Decoder;  // libFLAC state and the block buffer

  std::unique_ptr<Decoder> d_;  // goes before the stream it reads (StagedSource owns that)
};

// Native FLAC (also behind ID3v2 tags) or FLAC in Ogg. Answers a player that owns the stream,
// or null and leaves the stream open, rewound to 0, for the next loader ("Flac tag rejected",
// "Flac decoder rejected"); for content that is FLAC, why ("FLAC: ...") goes to *why.
MvRef<FlacPlayer> LoadFlac(IMvStream* stream, std::string* why = nullptr);
