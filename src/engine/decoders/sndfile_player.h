// SndfilePlayer: the music source for the WAV-family and Apple containers that our own WAV
// reader leaves: WAV with A-law, µ-law, IMA or MS ADPCM (and any WAV the reader refuses that
// libsndfile reads), Sony Wave64, AIFF and AIFF-C, CAF. libsndfile reads through our byte stream
// (its virtual I/O), never the path.
// Delivered format, as for FLAC: codecs of at most 16 bits in mono or stereo as 16-bit PCM
// (libsndfile's own decode to short); 24/32-bit integers as 32-bit float scaled by
// 1/(2^(bits-1) - 1); float files as stored; more than two channels downmixed to stereo float.
// Seeks (StagedSource) are sample-exact: libsndfile decodes from the start of the coded block
// that holds the target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/staged_source.h"

class SndfilePlayer final : public StagedSource {
 public:
  StoredFormat Stored() const override;

 private:
  friend MvRef<SndfilePlayer> LoadSndfile(IMvStream* stream, std::string* why);
  SndfilePlayer();
  ~SndfilePlayer() override;

  struct Decoder;  // libsndfile's handle, the block buffer and the conversion

  std::unique_ptr<Decoder> d_;  // goes before the stream it reads (StagedSource owns that)
};

// Opens the stream with libsndfile and keeps it when the container is WAV, Wave64, AIFF(-C),
// CAF or RF64 holding PCM, float, A-law, µ-law, IMA or MS ADPCM. Otherwise answers null and
// leaves the stream open, rewound to 0, for the next loader; for content that libsndfile took
// for one of those containers but cannot play, why ("AIFF: ...") goes to *why.
MvRef<SndfilePlayer> LoadSndfile(IMvStream* stream, std::string* why = nullptr);
