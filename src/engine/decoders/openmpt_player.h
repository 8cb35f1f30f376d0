// OpenMptPlayer: the music source for every tracker module format libopenmpt reads (MOD, XM,
// IT, S3M and MED, MTM, 669, AMF, GDM, ULT, DBM, OKT, ...), rendered by libopenmpt to signed
// 16-bit stereo at 44100 Hz. It takes what the DUMB loader refused. Besides bytes, frames and
// milliseconds it knows the module's own positions: unit 4 (pattern row) and unit 5 (order).
//
// Rendering: libopenmpt's defaults for interpolation (8-tap windowed sinc), stereo separation
// (100 %), volume ramping and gain; dither off, so that the output is the same on every run;
// seeks restore the samples that are playing at the target (seek.sync_samples). The end of the
// song is handed over by libopenmpt (play.at_end "continue"): without loop mode the source ends
// there; with it the fill reads on, and libopenmpt continues from the song's own loop point
// exactly as with an endless repeat count, while the fill learns where the song wrapped.
//
// Threads: like every source it is driven by one caller at a time (the channel's mutex or the
// streaming worker); only that caller touches the module. Positions in rows and orders are
// published by it as atomics, so that GetPosition may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"

struct openmpt_module;

struct OpenMptModuleDeleter {
  void operator()(openmpt_module* module) const;
};
// A module libopenmpt has read and measured, not yet playing.
using OpenMptModulePtr = std::unique_ptr<openmpt_module, OpenMptModuleDeleter>;

class OpenMptPlayer final : public IMvMusic {
 public:
  static constexpr int32_t kSampleRateHz = 44100;
  // Larger files are refused before they are read.
  static constexpr int64_t kMaxFileBytes = 256ll << 20;

  int32_t FillBuffer(uint8_t* buffer, int32_t bytes) override;
  // Frames and milliseconds are frame-exact (libopenmpt goes to a row, the rest is rendered
  // and dropped); before the start means the start, at or beyond the end ends the source
  // (status 0, the length answered). Orders (unit 5) and rows of the current order (unit 4) go
  // to the row's start; targets outside the song's orders or rows change nothing. Answers the
  // new position in bytes.
  int64_t Seek(int64_t target, int32_t unit) override;
  // Unit 5: the number of orders; unit 4: the rows of the pattern now playing.
  int64_t GetLength(int32_t unit) override;
  // Unit 5: the order now playing; unit 4: its row.
  int64_t GetPosition(int32_t unit) override;
  // The module's format ("MOD", "XM", "669", ...).
  StoredFormat Stored() const override;

 private:
  friend MvRef<OpenMptPlayer> PlayOpenMptModule(OpenMptModulePtr module, IMvStream* stream);
  OpenMptPlayer();
  ~OpenMptPlayer() override;

  // Renders up to `frames` frames; handles a buffer not aligned for 16-bit samples.
  size_t Read(uint8_t* out, size_t frames);
  // Goes to the start of the row at or before `frame`, then renders up to the frame itself.
  int64_t SeekToFrame(int64_t frame);
  // The position that libopenmpt reports after a seek (seconds) as bytes.
  int64_t BytesAt(double seconds) const;
  // Publishes the order, row and pattern length now playing (the driving thread).
  void Publish();

  openmpt_module* module_ = nullptr;
  MvStreamPtr stream_;  // owned once loaded
  int32_t orders_ = 0;           // set by the loader
  std::string type_;             // libopenmpt's short name of the format, set by the loader
  std::vector<StoredFormat::Subsong> subsongs_;  // when there are several, set by the loader
  bool rewound_ = false;         // sought to the end: the module is back at the start
  // Written by the driving thread after each fill and seek, read by any thread.
  std::atomic<int32_t> order_{0};
  std::atomic<int32_t> row_{0};
  std::atomic<int32_t> patternRows_{0};
  // Rendering target when the caller's buffer is not 16-bit aligned, and for dropped frames.
  static constexpr size_t kScratchFrames = 1024;
  std::vector<int16_t> scratch_;
};

// Loads a module from the stream (positioned anywhere). On success the player owns the stream;
// on refusal it returns null and leaves the stream open and rewound for the next loader. For
// content the header probe takes for a module, *why (when given) says why it was refused
// ("module: " and libopenmpt's own error text where it gave one); the diagnostic line
// "OpenMpt rejected: <reason>" gives the reason for any content.
MvRef<OpenMptPlayer> LoadOpenMpt(IMvStream* stream, std::string* why = nullptr);

// LoadOpenMpt in two halves, for a caller that needs libopenmpt's measure of the song before it
// decides: ReadOpenMptModule reads and measures the stream's content without keeping the stream
// (left rewound to 0; null on refusal, with *why as for LoadOpenMpt); PlayOpenMptModule makes
// the player of a module so read from that stream, which it then owns.
OpenMptModulePtr ReadOpenMptModule(IMvStream* stream, std::string* why = nullptr);
MvRef<OpenMptPlayer> PlayOpenMptModule(OpenMptModulePtr module, IMvStream* stream);
// The song's length in seconds as libopenmpt measured it when it read the module.
double OpenMptSongSeconds(const openmpt_module* module);
// The songs the module holds (it plays them all, in order).
int32_t OpenMptSubsongs(const openmpt_module* module);

// The file extensions libopenmpt reads, lower case, comma separated, in its own order.
std::string OpenMptExtensions();
