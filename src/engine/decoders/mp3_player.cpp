// Mp3Player: libmpg123 over an IMvStream.
#include "engine/decoders/mp3_player.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/id3_tags.h"
#include "engine/decoders/mpeg_audio_probe.h"

namespace {

// The most PCM frames one MPEG frame decodes to (Layer II and MPEG-1 Layer III).
constexpr int64_t kMaxFramesPerMpegFrame = 1152;
// MPEG frames in a row, each starting where the one before ended, that must follow skipped bytes
// before they are played: a chance header in damaged data decodes to noise and is rarely followed
// by another at its end, let alone two.
constexpr int kFramesToConfirm = 3;
// Bytes after the last frame that are not a tag: up to this many are a last frame cut short
// (when they start with a frame header) or stray bytes; more are damage the data ended in.
constexpr int64_t kMaxTailBytes = 4096;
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
  IMvMusic* owner = nullptr;    // whose length is corrected and whose skipped damage is noted
  mpg123_handle* mh = nullptr;

  int32_t frameBytes = 0;
  // The length: from the LAME/Xing or VBRI header's frame count, or estimated from the file's
  // size and first bit rate, until a pass reaches the end of the data and knows it. In a stream
  // of several parts, the current part's, counted at load.
  int64_t totalFrames = 0;
  int64_t decodedFrames = 0;  // taken from libmpg123 so far (including those still staged)
  StagedBlock staged;

  int64_t openedSize = 0;  // the stream's size when it was opened
  int64_t dataEnd = 0;     // where the tags at the end (ID3v1, APE) begin, or openedSize
  // Where the last MPEG frame decoded ends in the stream, -1 before the first after an open or a
  // seek: the next frame should start there.
  int64_t frameEnd = -1;
  // The length is a count (from the header, or from a pass): no more is delivered, unless more
  // than a tail's worth of data follows (files joined end to end, each with its own header;
  // not after a count of our own, strictCap). Without one it is an estimate, and the length grows
  // when more decodes.
  bool capped = false;
  bool strictCap = false;
  // A read found the stream shorter than when it was opened: it was cut while it plays.
  bool shrunk = false;
  // Why the data ended early, found when it ended (see Fault).
  const char* endFault = nullptr;
  bool ended = false;  // the data ended, or a seek went to the end: nothing more until a seek
  // Frames decoded and not yet delivered: the last one, until the next is found where it ends;
  // after skipped bytes, the run of whole frames that must follow them. Sized at load for
  // stereo, whatever format a later part has.
  std::vector<uint8_t> run;
  int64_t runBytes = 0;
  int64_t runFrames = 0;
  bool afterGap = false;   // bytes were skipped and the frames after them are not confirmed yet
  int64_t gapAt = 0;       // where in the delivered PCM they were skipped (bytes)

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
  // libmpg123 announced a format: true when it is the next part's (the current part ended
  // there). Any other is taken as a damaged frame.
  bool NewFormat() {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (cur + 1 >= parts.size() || mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) return false;
    atNewFormat = rate == parts[cur + 1].rateHz && channels == parts[cur + 1].channels;
    return atNewFormat;
  }

  ~Decoder() {
    if (mh) {
      mpg123_close(mh);
      mpg123_delete(mh);
    }
  }

  // Back to the first frame with a fresh decoder, as when the file was opened: after
  // mpg123_seek to 0, libmpg123 1.31 decodes a few samples of MPEG-2 and 2.5 streams one step
  // apart from a pass that starts at the opening. Reopening allocates, so it serves seeks (not
  // on the audio thread); the loop's rewind on the audio thread seeks. False when the stream no
  // longer opens.
  bool Reopen();
  // Decodes one MPEG frame (or, after skipped bytes, the frames that confirm the stream is back)
  // into the staged block.
  bool DecodeBlock() override;
  // A part before the last ends where the next format begins, whatever its length was thought
  // to be.
  const char* Fault() const override { return atNewFormat ? nullptr : endFault; }
  bool Rewind() override;
  StagedBlock& Block() override { return staged; }
  int64_t TotalFrames() const override { return totalFrames; }
  int64_t DecodedFrames() const override { return decodedFrames; }
  bool MoveTo(int64_t frame) override;
  // Nothing left to deliver until the next seek or rewind.
  void SkipToEnd(int64_t) override {
    Restarted();
    decodedFrames = totalFrames;
    ended = true;
  }
  void SelectPart(int32_t index) override { UsePart(static_cast<size_t>(index)); }
  bool EnterPart(int32_t index) override;
  // After a seek or a rewind: the next frame is not checked against the one before.
  void Restarted() {
    frameEnd = -1;
    endFault = nullptr;
    ended = false;
    atNewFormat = false;
    runBytes = runFrames = 0;
    afterGap = false;
  }

  // Whether the frame just decoded starts where the one before ended (or has none before it),
  // and notes where it ends. Bytes between them that are a tag do not count as skipped.
  bool FollowsLastFrame();
  // The bytes at `at` in the stream begin a tag (ID3v2, ID3v1, APE): peeked without moving
  // libmpg123's reading.
  bool TagAt(int64_t at);
  // The data ended after framesAtEnd frames: why early (the file shrank, ended in damage or in a
  // cut frame), or null at its true end.
  const char* EndFault(bool junkAtEnd, int64_t framesAtEnd);
  // Moves the first `bytes` of the run into the staged block (no further than a counted length)
  // and answers the bytes staged.
  int64_t Deliver(int64_t bytes);
  // Whether the count stops delivery here (see capped); lifts it when more audio follows.
  bool AtCap();

  static mpg123_ssize_t OnRead(void* handle, void* buffer, size_t count);
  static off_t OnSeek(void* handle, off_t offset, int whence);
};

// ---- libmpg123 reader callbacks (handle: the Decoder) ----

mpg123_ssize_t Mp3Player::Decoder::OnRead(void* handle, void* buffer, size_t count) {
  auto* d = static_cast<Decoder*>(handle);
  if (!d->stream) return -1;
  const auto want = static_cast<int32_t>(std::min<size_t>(count, std::numeric_limits<int32_t>::max()));
  const int64_t at = d->stream->Pos();
  const int32_t got = d->stream->Read(buffer, want);
  // Less than asked, short of the size the file had: it was cut while it plays.
  if (got < want && at >= 0 && at + std::max(got, 0) < d->openedSize) d->shrunk = true;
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

bool Mp3Player::Decoder::TagAt(int64_t at) {
  uint8_t head[8] = {};
  const int64_t resume = stream->Pos();
  bool tag = false;
  if (at >= 0 && stream->Seek(at) == at && stream->Read(head, sizeof head) == static_cast<int32_t>(sizeof head)) {
    tag = std::memcmp(head, "ID3", 3) == 0 || std::memcmp(head, "TAG", 3) == 0 ||
          std::memcmp(head, "APETAGEX", 8) == 0;
  }
  stream->Seek(resume >= 0 ? resume : stream->Size());
  return tag;
}

bool Mp3Player::Decoder::FollowsLastFrame() {
  const int64_t at = mpg123_framepos(mh);
  mpg123_frameinfo2 info{};
  const int64_t size = mpg123_info2(mh, &info) == MPG123_OK ? info.framesize : 0;
  const int64_t expected = frameEnd;
  frameEnd = at >= 0 && size > 0 ? at + size : -1;
  return expected < 0 || at == expected || (at > expected && TagAt(expected));
}

const char* Mp3Player::Decoder::EndFault(bool junkAtEnd, int64_t framesAtEnd) {
  if (shrunk) return kFaultEndedEarly;
  if (junkAtEnd) return kFaultDamaged;
  if (frameEnd < 0) return nullptr;
  const int64_t tail = dataEnd - frameEnd;
  if (tail > kMaxTailBytes) return kFaultDamaged;
  if (tail < 4 || framesAtEnd >= totalFrames) return nullptr;
  // A frame header that its bytes do not fill: the file was cut short (before it was opened).
  uint8_t head[2] = {};
  const int64_t resume = stream->Pos();
  const bool cut = stream->Seek(frameEnd) == frameEnd && stream->Read(head, 2) == 2 && head[0] == 0xFF &&
                   (head[1] & 0xE0) == 0xE0;
  stream->Seek(resume >= 0 ? resume : stream->Size());
  return cut ? kFaultEndedEarly : nullptr;
}

bool Mp3Player::Decoder::AtCap() {
  if (!LastPart()) return false;  // a part before the last goes on to where the format changes
  if (!capped || decodedFrames + runBytes / frameBytes < totalFrames) return false;
  if (!strictCap && frameEnd >= 0 && frameEnd + kMaxTailBytes < dataEnd) capped = false;  // more audio follows
  return capped;
}

int64_t Mp3Player::Decoder::Deliver(int64_t bytes) {
  if (AtCap()) bytes = std::min(bytes, (totalFrames - decodedFrames) * frameBytes);
  bytes = std::max<int64_t>(bytes, 0);
  std::memcpy(staged.data(), run.data(), static_cast<size_t>(bytes));
  decodedFrames += bytes / frameBytes;
  if (decodedFrames > totalFrames && parts.empty()) {  // more than the estimate: the length grows
    totalFrames = decodedFrames;
    if (owner) owner->length = totalFrames * frameBytes;
  }
  staged.Staged(bytes);
  return bytes;
}

bool Mp3Player::Decoder::DecodeBlock() {
  staged.Clear();
  if (ended || atNewFormat || (decodedFrames >= totalFrames && AtCap())) return false;
  for (int errors = 0; errors < kMaxErrorsInARow;) {
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int result = mpg123_decode_frame(mh, &num, &audio, &bytes);
    if (result == MPG123_DONE) {
      // The last frame plays when nothing but tags follows it; frames after skipped bytes that
      // never became a stream were part of the damage.
      ended = true;
      const bool unconfirmed = afterGap && runFrames > 0;
      endFault = EndFault(unconfirmed, decodedFrames + runBytes / frameBytes);
      const int64_t delivered = endFault == kFaultDamaged ? 0 : Deliver(runBytes);
      runBytes = runFrames = 0;
      if (!endFault && decodedFrames != totalFrames && parts.empty()) {
        // The true end: a header that promised more (or fewer) frames is corrected by what decoded.
        totalFrames = decodedFrames;
        if (owner) owner->length = decodedFrames * frameBytes;
      }
      if (!endFault) capped = strictCap = true;
      return delivered > 0;
    }
    if (result == MPG123_NEW_FORMAT && NewFormat()) {
      // The next part begins: the frames held play, unless they follow skipped bytes
      // unconfirmed (damage). The next part's frames come after EnterPart.
      const int64_t delivered = afterGap ? 0 : Deliver(runBytes);
      runBytes = runFrames = 0;
      afterGap = false;
      frameEnd = -1;
      return delivered > 0;
    }
    if (result != MPG123_OK) {
      ++errors;  // a frame libmpg123 refused: it goes on with the next one
      continue;
    }
    if (!FollowsLastFrame()) {
      // Bytes skipped: the frame before them may be damaged too (its header whole, its body not),
      // and this one may be a chance header in the damage. Both wait for a run of whole frames.
      if (!afterGap) gapAt = decodedFrames * frameBytes;
      afterGap = true;
      runBytes = runFrames = 0;
    }
    const int64_t n = static_cast<int64_t>(bytes) / frameBytes;
    if (runBytes + n * frameBytes > static_cast<int64_t>(run.size())) {
      ++errors;  // more than a frame decodes to: not a frame of this stream
      continue;
    }
    std::memcpy(run.data() + runBytes, audio, static_cast<size_t>(n * frameBytes));
    const int64_t before = runBytes;  // every frame but this one is followed by a whole frame
    runBytes += n * frameBytes;
    ++runFrames;
    if (afterGap) {
      if (runFrames <= kFramesToConfirm) continue;
      // Played on past skipped damage: said once, where it was.
      afterGap = false;
      int64_t none = -1;
      if (owner) owner->damageSkippedAt.compare_exchange_strong(none, gapAt);
    }
    // Each frame is delivered once the next one is found where it ends.
    const int64_t delivered = Deliver(before);
    std::memmove(run.data(), run.data() + before, static_cast<size_t>(runBytes - before));
    runBytes -= before;
    runFrames = 1;
    if (delivered > 0) return true;
    if (decodedFrames >= totalFrames && AtCap()) return false;
  }
  return false;
}

bool Mp3Player::Decoder::Reopen() {
  mpg123_close(mh);
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_open_handle(mh, this) != MPG123_OK || mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) {
    return false;
  }
  decodedFrames = 0;
  Restarted();
  return true;
}

bool Mp3Player::Decoder::Rewind() {
  staged.Reset();
  const int64_t start = parts.empty() ? 0 : parts[cur].start;
  if (mpg123_seek(mh, static_cast<off_t>(start), SEEK_SET) != start) return false;
  decodedFrames = 0;
  Restarted();
  return true;
}

// Frame 0 of the stream opens the decoder afresh (see Reopen); elsewhere libmpg123 seeks by its
// frame index (frames of the current part), reading forward past what it has indexed.
bool Mp3Player::Decoder::MoveTo(int64_t frame) {
  Restarted();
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
  Restarted();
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
            // Past damage of any size to the next frame (its default gives up after 1 KiB and
            // ends the data there); what it finds must then prove to be a stream (DecodeBlock).
            mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0.0) == MPG123_OK &&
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

// What the first frame says of the length.
enum class LengthHeader {
  kNone,     // no LAME/Xing or VBRI header with a frame count: the length is an estimate
  kCounted,  // a frame count
  kDamaged,  // a LAME header whose checksum fails: its count may be anything
};

// CRC-16 (polynomial 0x8005, reflected, from 0), as the LAME header checks itself.
uint16_t LameCrc(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Reads the first frame (at `first`) for a Xing/Info or VBRI header. *streamBytes: the bytes
// of the stream it describes, from its first frame, when it says (else -1).
LengthHeader ReadLengthHeader(IMvStream& stream, int64_t first, int64_t* streamBytes) {
  *streamBytes = -1;
  uint8_t frame[200] = {};
  if (stream.Seek(first) != first || stream.Read(frame, sizeof frame) != static_cast<int32_t>(sizeof frame))
    return LengthHeader::kNone;
  const auto header = MpegAudioProbe::Parse(frame);
  if (!header) return LengthHeader::kNone;
  const auto be32 = [&frame](size_t at) {
    return int64_t{frame[at]} << 24 | int64_t{frame[at + 1]} << 16 | int64_t{frame[at + 2]} << 8 | frame[at + 3];
  };
  if (std::memcmp(frame + 36, "VBRI", 4) == 0) {
    *streamBytes = be32(36 + 10);
    return LengthHeader::kCounted;
  }
  // The Xing header follows the side information, whose size is the version's and the mode's.
  const bool mpeg1 = header->version == 10;
  const size_t xing = header->channels == 1 ? (mpeg1 ? 21 : 13) : (mpeg1 ? 36 : 21);
  if (std::memcmp(frame + xing, "Xing", 4) != 0 && std::memcmp(frame + xing, "Info", 4) != 0)
    return LengthHeader::kNone;
  const uint32_t flags = frame[xing + 7];
  if (flags & 2) *streamBytes = be32(xing + 8 + ((flags & 1) ? 4 : 0));
  if (!(flags & 1)) return LengthHeader::kNone;  // no frame count
  // The LAME extension follows the fields present: 9 bytes of encoder name first, and 34 bytes
  // in, its checksum over the frame up to there.
  const size_t lame = xing + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) +
                      ((flags & 8) ? 4 : 0);
  const size_t crcAt = lame + 34;
  const bool named = std::memcmp(frame + lame, "LAME", 4) == 0 || std::memcmp(frame + lame, "Lavc", 4) == 0 ||
                     std::memcmp(frame + lame, "Lavf", 4) == 0;
  if (!named || crcAt + 2 > sizeof frame || crcAt + 2 > static_cast<size_t>(header->frameBytes))
    return LengthHeader::kCounted;
  const auto stored = static_cast<uint16_t>(frame[crcAt] << 8 | frame[crcAt + 1]);
  return LameCrc(frame, crcAt) == stored ? LengthHeader::kCounted : LengthHeader::kDamaged;
}

// Where the tags at the end of the file begin (an APE tag, then an ID3v1 tag, as either is
// written), or the stream's size when it has none: the audio data ends there.
int64_t DataEnd(IMvStream& stream) {
  int64_t end = stream.Size();
  uint8_t tail[32] = {};
  if (end >= 128 && stream.Seek(end - 128) == end - 128 && stream.Read(tail, 3) == 3 &&
      std::memcmp(tail, "TAG", 3) == 0) {
    end -= 128;
  }
  if (end >= 32 && stream.Seek(end - 32) == end - 32 && stream.Read(tail, 32) == 32 &&
      std::memcmp(tail, "APETAGEX", 8) == 0) {
    const uint32_t size = tail[12] | tail[13] << 8 | tail[14] << 16 | static_cast<uint32_t>(tail[15]) << 24;
    const bool hasHeader = (tail[23] & 0x80) != 0;  // flags, bit 31
    const int64_t tagBytes = int64_t{size} + (hasHeader ? 32 : 0);
    if (tagBytes <= end) end -= tagBytes;
  }
  return end;
}

}  // namespace

// Streams of other rates or channel counts laid end to end (`cat a.mp3 b.mp3`): the parts, from
// a walk over the frames' headers (nothing decoded). libmpg123's gapless trimming lies within
// the first stream, whose header it reads: it comes off the first part, measured against the
// length of a counting pass (which only a stream of several formats costs), and the lengths are
// then counts of our own. The walk moves the decoder: reopen it after.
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
  mpg123_close(d.mh);
  if (mpg123_open_handle(d.mh, &d) != MPG123_OK || mpg123_scan(d.mh) != MPG123_OK) return;
  d.totalFrames = mpg123_length(d.mh);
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
  if (!d.parts.empty()) d.capped = d.strictCap = true;
}

MvRef<Mp3Player> LoadMp3(IMvStream* stream, std::string* why) {
  if (!stream) return nullptr;
  DebugLog("Mp3 Loader...");
  const std::optional<int64_t> first = MpegAudioProbe::FirstFrame(*stream);
  stream->Seek(0);
  if (!first) {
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
  d.owner = player.get();
  d.openedSize = stream->Size();
  d.dataEnd = DataEnd(*stream);
  int64_t streamBytes = -1;
  const LengthHeader lengthHeader = ReadLengthHeader(*stream, *first, &streamBytes);
  // No room after the stream the header describes for another one: one format throughout, and
  // the walk that looks for parts (which reads the whole file) is not needed.
  const bool oneStream = lengthHeader == LengthHeader::kCounted && streamBytes > 0 &&
                         *first + streamBytes + kMaxTailBytes >= d.dataEnd;
  stream->Seek(0);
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
  } else if (mpg123_getformat(d.mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
             (channels != 1 && channels != 2)) {
    reason = "MP3: no audio frames";
  } else {
    // The header's frame count, or an estimate from the size and the first frame's bit rate:
    // the file is not read through to open it. The pass that plays it makes the length exact.
    // A header that fails its checksum is not believed: then the frames are counted first (a
    // read through the file, which only a damaged file costs).
    const bool scan = lengthHeader == LengthHeader::kDamaged;
    d.totalFrames = scan && mpg123_scan(d.mh) != MPG123_OK ? 0 : mpg123_length(d.mh);
    if (scan && !d.Reopen()) d.totalFrames = 0;
    d.capped = lengthHeader != LengthHeader::kNone;
    d.strictCap = scan;
    if (d.totalFrames <= 0) reason = "MP3: no audio frames";
    // Streams of other formats laid end to end: a walk over the frame headers, which reads the
    // whole file (see FindParts), unless the header says the file holds one stream.
    else if (!oneStream && (Mp3Player::FindParts(d), !d.Reopen())) reason = "MP3: no audio frames";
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
  // Room for stereo, whatever format a later part has.
  d.run.assign(static_cast<size_t>((kFramesToConfirm + 1) * kMaxFramesPerMpegFrame * 4), 0);
  d.staged.Allocate(d.run.size());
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
