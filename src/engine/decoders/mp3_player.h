// Mp3Player: the music source for MPEG audio files (MP3, and MP2/MP1), decoded with libmpg123
// over our byte stream. Playback is gapless: the encoder delay and padding that a LAME/Xing
// header records are left out, so a file delivers exactly its source's frames. Opening reads
// only the front of the file: the length is the LAME/Xing or VBRI header's frame count (or an
// estimate from the size and bit rate) until playback reaches the end, which makes it exact;
// libmpg123 indexes the frames as it reads them, and a seek past the index reads forward frame
// by frame, so it lands sample-exact. Damage is skipped to the next run of whole frames, played
// on past and noted once (damageSkippedAt). Tags (ID3v2 in front, ID3v1 or APE at the end) are
// never played.
// Delivered format: 16-bit signed PCM at the stream's rate, mono or stereo, as libmpg123
// decodes it. Seeks (StagedSource) are sample-accurate, also in VBR files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/staged_source.h"

class Mp3Player final : public StagedSource {
 public:
  StoredFormat Stored() const override;  // "MPEG-1 Layer III", ..., the stream's channels and rate

 private:
  friend MvRef<Mp3Player> LoadMp3(IMvStream* stream, std::string* why);
  Mp3Player();
  ~Mp3Player() override;

  struct Decoder;  // libmpg123 state and the staging block
  static void FindParts(Decoder& d);
  std::unique_ptr<Decoder> d_;  // goes before the stream it reads (StagedSource owns that)
  std::string codec_;   // the first frame's MPEG version and layer
};

// Content must pass MpegAudioProbe first (an ID3v2 tag then a frame, or a chain of frame
// headers from the start). Answers a player that owns the stream, or null and leaves the
// stream open, rewound to 0, for the next loader ("Mp3 rejected"); for MPEG audio that cannot
// be played, why ("MP3: ...") goes to *why.
MvRef<Mp3Player> LoadMp3(IMvStream* stream, std::string* why = nullptr);
