// WavPackPlayer: the music source for WavPack files (.wv), lossless or hybrid, decoded by
// libwavpack through our byte streams. A hybrid file plays lossless when its correction file
// (.wvc) is given with it.
// Delivered format: 8-bit and 16-bit mono or stereo as stored (8-bit unsigned, as in WAV);
// wider integers as 32-bit float scaled by 1/(2^(bits-1) - 1) of their container width; float
// files as stored; more than two channels downmixed to stereo float. Seeks (StagedSource) are
// sample-exact.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/staged_source.h"

class WavPackPlayer final : public StagedSource {
 public:
  StoredFormat Stored() const override;
  // The stored MD5 against the samples decoded from the start to the end (lossless decodes).
  ChecksumVerdict Verdict() const override;
  // True when a correction file is in use (the decode is lossless).
  bool corrected() const;

 private:
  friend MvRef<WavPackPlayer> LoadWavPack(IMvStream* stream, std::string* why, MvStreamPtr correction);
  WavPackPlayer();
  ~WavPackPlayer() override;

  struct Decoder;  // libwavpack's context, its two inputs and the block buffer

  MvStreamPtr correction_;  // the .wvc, when one is used
  std::unique_ptr<Decoder> d_;  // last: it goes before the streams it reads (StagedSource owns the .wv)
};

// A stream that begins with a WavPack block ("wvpk"). `correction` (may be null) is the
// correction file that lies beside it; it is used for a hybrid file and dropped otherwise.
// Answers a player that owns the streams, or null and leaves `stream` open, rewound to 0, for
// the next loader; for content that is WavPack, why ("WavPack: ...") goes to *why.
MvRef<WavPackPlayer> LoadWavPack(IMvStream* stream, std::string* why = nullptr, MvStreamPtr correction = nullptr);
