// FlacPlayer: the music source for FLAC files, native or in an Ogg container. libFLAC's stream
// decoder runs over our byte stream and fills a block buffer one FLAC frame at a time, on
// demand inside FillBuffer.
// Delivered format: 16-bit mono or stereo streams as 16-bit PCM; every other depth as 32-bit
// float scaled by 1/(2^(bits-1) - 1); more than two channels downmixed to stereo float.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"

class FlacPlayer final : public IMvMusic {
 public:
  // Called by whichever thread drives the source (audio thread, streaming worker or the
  // application); calls are serialised by the caller.
  // Answers the bytes actually written: the whole request unless the data ended first.
  int32_t FillBuffer(uint8_t* buffer, int32_t bytes) override;
  // Sample-accurate: the next frame delivered is the target. Answers the new position in
  // bytes; at or beyond the end the status falls to 0 and the length is answered.
  int64_t Seek(int64_t target, int32_t unit) override;
  StoredFormat Stored() const override;  // "FLAC", STREAMINFO's channels and bits
  // STREAMINFO's MD5 against the samples decoded from the start to the end.
  ChecksumVerdict Verdict() const override;

 private:
  friend MvRef<FlacPlayer> LoadFlac(IMvStream* stream, std::string* why);
  FlacPlayer();
  ~FlacPlayer() override;

  struct Decoder;  // libFLAC state and the block buffer

  std::unique_ptr<Decoder> d_;
  MvStreamPtr stream_;  // what d_ reads, owned once the loader accepted it
};

// Native FLAC (also behind ID3v2 tags) or FLAC in Ogg. Answers a player that owns the stream,
// or null and leaves the stream open, rewound to 0, for the next loader ("Flac tag rejected",
// "Flac decoder rejected"); for content that is FLAC, why ("FLAC: ...") goes to *why.
MvRef<FlacPlayer> LoadFlac(IMvStream* stream, std::string* why = nullptr);
