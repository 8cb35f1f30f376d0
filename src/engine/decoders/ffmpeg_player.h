// FfmpegPlayer: the music source for what the engine's own decoders do not read and FFmpeg
// does: AAC and ALAC in MP4/M4A, WMA, Monkey's Audio, TTA, TAK, DSD, Musepack, audio in
// Matroska and the rest, read through our byte stream (libavformat over a custom I/O context)
// and decoded by libavcodec.
//
// Delivered format: the file's own rate; mono or stereo (more channels downmixed); 16-bit
// integers where the codec decodes to 16-bit integers and the file has at most two channels,
// else 32-bit float (integers scaled by 1 / (2^(bits-1) - 1) of their stored depth).
// Gapless where the container says how: libavformat trims an MP4's encoder delay (its edit list,
// iTunSMPB) and the length is the track's own where it is sample-exact (MP4, TTA, APE, ...);
// elsewhere (ASF, Matroska, raw streams) the loader measures it with one decoding pass, which
// also indexes the packets' time stamps for seeks. Seeks are sample-exact: to a packet before
// the target (by the codec's pre-roll), then decoded up to it (StagedSource); one the data ends
// before (a file cut short) fails and playback goes on from where it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/staged_source.h"

class FfmpegPlayer final : public StagedSource {
 public:
  // The codec and container ("AAC (Advanced Audio Coding) in QuickTime / MOV"), the stored
  // channels, the bits of a lossless codec and the file's rate.
  StoredFormat Stored() const override;

 private:
  friend MvRef<FfmpegPlayer> LoadFfmpeg(IMvStream* stream, std::string* why);
  FfmpegPlayer();
  ~FfmpegPlayer() override;

  struct Decoder;  // libavformat and libavcodec state and the staging block
  std::unique_ptr<Decoder> d_;  // goes before the stream it reads (StagedSource owns that)
};

// Answers a player that owns the stream, or null and leaves the stream open, rewound to 0, for
// the next loader ("FFmpeg rejected"); for content FFmpeg takes for audio and cannot play, why
// ("FFmpeg: ...") goes to *why.
MvRef<FfmpegPlayer> LoadFfmpeg(IMvStream* stream, std::string* why = nullptr);
