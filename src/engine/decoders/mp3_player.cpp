// Mp3Player: libmpg123 over an IMvStream.
#include "engine/decoders/mp3_player.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/id3_tags.h"
#include "engine/decoders/mpeg_audio_probe.h"

namespace {

// Frames decoded per step into the staging buffer (requests of less than a frame).
constexpr int64_t kChunkFrames = 1152;
// Failed reads in a row (damaged frames libmpg123 could not skip) before the data is taken as
// ended.
constexpr int kMaxErrorsInARow = 64;
// Frames decoded and dropped before the target after a seek. Layer III takes its main data from
// up to 511 bytes of earlier frames (the bit reservoir): at the lowest bit rates that reaches
// about nine frames back, and the overlap of the first decoded frame needs one more. With
// fewer, a seek in such a file would not decode what playing through it does.
constexpr long kSeekPreFrames = 12;
// Format changes a stream may have (streams of other rates or channels laid end to end): every
// part gets the channel's converters ready when it is cued. A stream of more plays up to there.
constexpr size_t kMaxParts = 64;
// Frames in a row a new format must last to make a part: a damaged header that reads as another
// format for a frame or two is not a stream of its own.
constexpr int64_t kMinPartFrames = 8;

}  // namespace

struct Mp3Player::Decoder final : StagedSource::Codec {
  IMvStream* stream = nullptr;  // the player's stream (borrowed from the loader until it accepts)
  mpg123_handle* mh = nullptr;

  int32_t frameBytes = 0;
  int64_t totalFrames = 0;    // gapless, from the scan (of the current part, when there are several)
  int64_t decodedFrames = 0;  // taken from libmpg123 so far (including those still staged)
  StagedBlock staged;

  // Streams of other rates or channel counts laid end to end: one part each (format_parts.h),
  // delivered in its own format. Empty for a stream of one format.
  struct Part {
    int32_t rateHz = 0;
    int32_t channels = 0;
    int64_t start = 0;   // its first frame in libmpg123's numbering (gapless)
    int64_t frames = 0;
  };
  std::vector<Part> parts;
  size_t cur = 0;
  // libmpg123 said that the next frames are in another format: the current part ended there.
  bool atNewFormat = false;
  bool LastPart() const { return cur + 1 >= parts.size(); }
  int32_t PartAfter(bool looping) const override {
    if (parts.size() < 2) return -1;
    if (cur + 1 < parts.size()) return static_cast<int32_t>(cur + 1);
    return looping ? 0 : -1;
  }
  void UsePart(size_t k) {
    cur = k;
    frameBytes = 2 * parts[k].channels;
    totalFrames = parts[k].frames;
    decodedFrames = 0;
    atNewFormat = false;
  }

  ~Decoder() {
    if (mh) {
      mpg123_close(mh);
      mpg123_delete(mh);
    }
  }

  int64_t ReadFrames(uint8_t* out, int64_t maxFrames);
  // Back to the first frame with a fresh decoder, as when the file was opened: after
  // mpg123_seek to 0, libmpg123 1.31 decodes a few samples of MPEG-2 and 2.5 streams one step
  // apart from a pass that starts at the opening. Reopening allocates, so it serves seeks (not
  // on the audio thread); the loop's rewind on the audio thread seeks. False when the stream no
  // longer opens.
  bool Reopen();
  bool DecodeBlock() override;
  // libmpg123 announced a format: true when it is the next part's (the current part ended
  // there). Any other is taken as a damaged frame, as before the parts.
  bool NewFormat() {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (cur + 1 >= parts.size() || mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) return false;
    atNewFormat = rate == parts[cur + 1].rateHz && channels == parts[cur + 1].channels;
    return atNewFormat;
  }
  // The data ended before the length the file gave (cut short or changed while it plays). A
  // part before the last ends where the next format begins, whatever its length was thought to be.
  const char* Fault() const override {
    if (!LastPart() && atNewFormat) return nullptr;
    return decodedFrames < totalFrames ? kFaultEndedEarly : nullptr;
  }
  bool Rewind() override;
  int64_t ReadDirect(uint8_t* out, int32_t bytes) override;
  StagedBlock& Block() override { return staged; }
  int64_t TotalFrames() const override { return totalFrames; }
  int64_t DecodedFrames() const override { return decodedFrames; }
  bool MoveTo(int64_t frame) override;
  void SkipToEnd(int64_t) override { decodedFrames = totalFrames; }
  void SelectPart(int32_t index) override { UsePart(static_cast<size_t>(index)); }
  bool EnterPart(int32_t index) override;

  static mpg123_ssize_t OnRead(void* handle, void* buffer, size_t count);
  static off_t OnSeek(void* handle, off_t offset, int whence);
};

// ---- libmpg123 reader callbacks (handle: the Decoder) ----

mpg123_ssize_t Mp3Player::Decoder::OnRead(void* handle, void* buffer, size_t count) {
  auto* d = static_cast<Decoder*>(handle);
  if (!d->stream) return -1;
  const auto want = static_cast<int32_t>(std::min<size_t>(count, std::numeric_limits<int32_t>::max()));
  const int32_t got = d->stream->Read(buffer, want);
  return got > 0 ? got : 0;
}

off_t Mp3Player::Decoder::OnSeek(void* handle, off_t offset, int whence) {
  auto* d = static_cast<Decoder*>(handle);
  if (!d->stream) return -1;
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET: break;
    case SEEK_CUR: {
      base = d->stream->Pos();
      if (base < 0) base = d->stream->Size();  // the end state
      break;
    }
    case SEEK_END: base = d->stream->Size(); break;
    default: return -1;
  }
  const int64_t target = base + offset;
  if (target < 0 || target > d->stream->Size()) return -1;
  return d->stream->Seek(target) == target ? static_cast<off_t>(target) : -1;
}

// ---- Decoder ----

// Decodes up to maxFrames (>= 1) frames into out. Answers the frames written, 0 at the end.
int64_t Mp3Player::Decoder::ReadFrames(uint8_t* out, int64_t maxFrames) {
  if (atNewFormat) return 0;
  // A part before the last goes on to where libmpg123 says the format changes.
  const int64_t left = LastPart() ? totalFrames - decodedFrames : std::numeric_limits<int64_t>::max();
  if (left <= 0) return 0;
  const int64_t frames = std::min({maxFrames, left, std::numeric_limits<int32_t>::max() / int64_t{frameBytes}});
  for (int errors = 0; errors < kMaxErrorsInARow;) {
    size_t done = 0;
    const int result = mpg123_read(mh, out, static_cast<size_t>(frames * frameBytes), &done);
    const int64_t n = static_cast<int64_t>(done) / frameBytes;
    if (n > 0) {
      decodedFrames += n;
      if (result == MPG123_NEW_FORMAT) NewFormat();
      return n;
    }
    if (result == MPG123_DONE) return 0;
    if (result == MPG123_NEW_FORMAT && NewFormat()) return 0;
    ++errors;  // a frame libmpg123 refused: it goes on with the next one
  }
  return 0;
}

bool Mp3Player::Decoder::DecodeBlock() {
  staged.Clear();
  const int64_t n = ReadFrames(staged.data(), kChunkFrames);
  staged.Staged(n * frameBytes);
  return n > 0;
}

// Whole frames go straight into the caller's buffer.
int64_t Mp3Player::Decoder::ReadDirect(uint8_t* out, int32_t bytes) {
  if (bytes < frameBytes) return -1;
  return ReadFrames(out, bytes / frameBytes) * frameBytes;
}

bool Mp3Player::Decoder::Reopen() {
  mpg123_close(mh);
  atNewFormat = false;
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_open_handle(mh, this) != MPG123_OK || mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) {
    return false;
  }
  decodedFrames = 0;
  return true;
}

bool Mp3Player::Decoder::Rewind() {
  staged.Reset();
  const int64_t start = parts.empty() ? 0 : parts[cur].start;
  if (mpg123_seek(mh, static_cast<off_t>(start), SEEK_SET) != start) return false;
  decodedFrames = 0;
  atNewFormat = false;
  return true;
}

// Frame 0 of the stream opens the decoder afresh (see Reopen); elsewhere libmpg123 seeks by its
// frame index (frames of the current part).
bool Mp3Player::Decoder::MoveTo(int64_t frame) {
  if (frame == 0 && cur == 0 && Reopen()) return true;
  const int64_t start = parts.empty() ? 0 : parts[cur].start;
  const off_t reached = mpg123_seek(mh, static_cast<off_t>(start + frame), SEEK_SET);
  if (reached < 0) return false;
  decodedFrames = std::clamp<int64_t>(reached - start, 0, totalFrames);
  return true;
}

// Straight on into the next part when libmpg123 stands at its first frame, in its format;
// elsewhere a seek to the part's start.
bool Mp3Player::Decoder::EnterPart(int32_t index) {
  const auto k = static_cast<size_t>(index);
  if (k >= parts.size()) return false;
  if (k != cur + 1 || !atNewFormat) {
    const int64_t start = parts[k].start;
    if (mpg123_seek(mh, static_cast<off_t>(start), SEEK_SET) != start) return false;
  }
  UsePart(k);
  return true;
}

// ---- Mp3Player ----

Mp3Player::Mp3Player() : d_(std::make_unique<Decoder>()) { Attach(*d_); }

Mp3Player::~Mp3Player() { DebugLog("~Mp3Player"); }

StoredFormat Mp3Player::Stored() const {
  StoredFormat f = IMvMusic::Stored();
  f.container = "MP3";
  f.codec = codec_;
  f.bits = 0;  // a lossy codec has no depth
  for (const auto& p : d_->parts) {
    f.partRatesHz.push_back(p.rateHz);
    f.partChannels.push_back(p.channels);
  }
  return f;
}

namespace {

// A new libmpg123 handle set up for us: gapless, quiet, a full frame index, enough frames
// decoded ahead of a seek target, and 16-bit output at whatever rate and channels the
// stream has. Null when libmpg123 cannot make one.
mpg123_handle* NewHandle() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });  // needed by libmpg123 before 1.27; harmless after
  int error = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &error);
  if (!mh) return nullptr;
  // The loader reads the tags itself (id3_tags.h): libmpg123 only skips them. libmpg123's own
  // notes ("Xing stream size off ...") reach stderr with --verbose only: its default verbosity
  // prints some of them even when quiet.
  const bool verbose = Mv_GetVerbose() == 1;
  const long flags = MPG123_GAPLESS | (verbose ? 0 : MPG123_QUIET) | MPG123_FORCE_SEEKABLE | MPG123_SKIP_ID3V2;
  bool ok = mpg123_param(mh, MPG123_ADD_FLAGS, flags, 0.0) == MPG123_OK &&
            mpg123_param(mh, MPG123_VERBOSE, verbose ? 1 : 0, 0.0) == MPG123_OK &&
            mpg123_param(mh, MPG123_INDEX_SIZE, -1000, 0.0) == MPG123_OK &&  // grows: every frame indexed
            mpg123_param(mh, MPG123_PREFRAMES, kSeekPreFrames, 0.0) == MPG123_OK &&
            mpg123_format_none(mh) == MPG123_OK;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; ok && i < count; ++i)
    ok = mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
  if (!ok) {
    mpg123_delete(mh);
    return nullptr;
  }
  return mh;
}

}  // namespace

// Streams of other rates or channel counts laid end to end (`cat a.mp3 b.mp3`): the parts, from
// a walk over the frames' headers (nothing decoded). libmpg123's gapless trimming lies within
// the first stream, whose header it reads: it comes off the first part. The walk moves the
// decoder: reopen it after.
void Mp3Player::FindParts(Decoder& d) {
  struct Raw {
    long rate;
    int channels;
    int64_t samples;
    int64_t frames;
  };
  std::vector<Raw> raw;
  // From the start, no frame read yet: the first one announces the first format.
  mpg123_close(d.mh);
  if (mpg123_open_handle(d.mh, &d) != MPG123_OK) return;
  for (int result = MPG123_OK; raw.size() <= kMaxParts;) {
    result = mpg123_framebyframe_next(d.mh);
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
    // Each frame's own header: libmpg123 announces a new format only now and then in a walk.
    mpg123_frameinfo2 info{};
    if (mpg123_info2(d.mh, &info) != MPG123_OK) continue;
    const int channels = info.mode == MPG123_M_MONO ? 1 : 2;
    if (raw.empty() || info.rate != raw.back().rate || channels != raw.back().channels) {
      // A run too short to be a stream goes back to the run before it.
      if (raw.size() >= 2 && raw.back().frames < kMinPartFrames) {
        raw[raw.size() - 2].samples += raw.back().samples;
        raw[raw.size() - 2].frames += raw.back().frames;
        raw.pop_back();
      }
      if (raw.empty() || info.rate != raw.back().rate || channels != raw.back().channels) raw.push_back({info.rate, channels, 0, 0});
    }
    raw.back().samples += std::max(mpg123_spf(d.mh), 0);
    ++raw.back().frames;
  }
  if (raw.size() >= 2 && raw.back().frames < kMinPartFrames) {
    raw[raw.size() - 2].samples += raw.back().samples;
    raw.pop_back();
  }
  if (raw.size() > kMaxParts) raw.resize(kMaxParts);
  if (raw.size() < 2) return;
  int64_t rawTotal = 0;
  for (const Raw& r : raw) rawTotal += r.samples;
  raw[0].samples = std::max<int64_t>(raw[0].samples - std::max<int64_t>(rawTotal - d.totalFrames, 0), 0);
  int64_t start = 0;
  for (const Raw& r : raw) {
    if (r.channels != 1 && r.channels != 2) break;  // the parts up to a format we do not deliver
    d.parts.push_back({static_cast<int32_t>(r.rate), r.channels, start, r.samples});
    start += r.samples;
  }
  if (d.parts.size() < 2) d.parts.clear();
}

MvRef<Mp3Player> LoadMp3(IMvStream* stream, std::string* why) {
  if (!stream) return nullptr;
  DebugLog("Mp3 Loader...");
  const bool mpeg = MpegAudioProbe::FirstFrame(*stream).has_value();
  stream->Seek(0);
  if (!mpeg) {
    DebugLog("Mp3 rejected");
    return nullptr;
  }

  MvRef<Mp3Player> player(new Mp3Player());
  // ID3v2 in front (libmpg123 skips them), else ID3v1 at the end; read before libmpg123 reads.
  for (int64_t at = 0, taken = 0; (taken = ReadId3v2(*stream, at, player->tags_)) > 0;) at += taken;
  ReadId3v1(*stream, player->tags_);
  player->tags_.Finish();
  stream->Seek(0);
  Mp3Player::Decoder& d = *player->d_;
  d.stream = stream;
  std::string reason;
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  d.mh = NewHandle();
  if (!d.mh) {
    reason = "MP3: the decoder could not start";
  } else if (mpg123_replace_reader_handle(d.mh, &Mp3Player::Decoder::OnRead, &Mp3Player::Decoder::OnSeek, nullptr) !=
                 MPG123_OK ||
             mpg123_open_handle(d.mh, &d) != MPG123_OK) {
    reason = "MP3: damaged stream";
  } else if (mpg123_scan(d.mh) != MPG123_OK ||
             mpg123_getformat(d.mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
             (channels != 1 && channels != 2)) {
    reason = "MP3: no audio frames";
  } else {
    d.totalFrames = mpg123_length(d.mh);
    if (d.totalFrames <= 0 || !d.Reopen()) reason = "MP3: no audio frames";
    else if (Mp3Player::FindParts(d); !d.Reopen()) reason = "MP3: no audio frames";
  }
  if (!reason.empty()) {
    DebugLog("Mp3 decoder rejected");
    if (why) *why = reason;
    player.reset();  // closes libmpg123 while the stream is still there
    stream->Seek(0);
    return nullptr;
  }

  mpg123_frameinfo2 info{};
  if (mpg123_info2(d.mh, &info) == MPG123_OK) {
    static const char* const kVersions[] = {"MPEG-1", "MPEG-2", "MPEG-2.5"};
    static const char* const kLayers[] = {"", "Layer I", "Layer II", "Layer III"};
    if (info.version >= 0 && info.version < 3 && info.layer >= 1 && info.layer <= 3)
      player->codec_ = std::string(kVersions[info.version]) + " " + kLayers[info.layer];
  }
  player->sampleRate = static_cast<int32_t>(rate);
  player->channels = channels;
  player->bits = 16;
  d.frameBytes = player->Pcm().FrameBytes();
  d.staged.Allocate(static_cast<size_t>(kChunkFrames * 4));  // room for stereo, whatever part comes
  if (!d.parts.empty()) {
    for (const auto& p : d.parts) player->parts_.Add(p.rateHz, p.channels, 16, p.frames);
    d.UsePart(0);
    player->ShowPart(0, 0);
  }
  player->Ready(d.totalFrames);
  DebugLog("Mp3 accepted! samples=", player->length.load());
  DebugLog("channels=", player->channels.load());
  DebugLog("freq=", player->sampleRate.load());
  player->Own(stream);
  return player;
}
