// FlacPlayer: libFLAC's stream decoder over an IMvStream, one frame at a time.
#include "engine/decoders/flac_player.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"
#include "engine/decoders/checksum_check.h"
#include "engine/decoders/flac_tail_probe.h"
#include "engine/decoders/id3_tags.h"
#include "engine/decoders/le_reader.h"

namespace {

// A frame header stores blocksize - 1 in at most 16 bits, so no frame holds more samples.
constexpr uint32_t kMaxBlockFrames = 65536;
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMinBits = 4;
constexpr uint32_t kMaxBits = 32;
// Frames converted per step on the downmix path (bounds the scratch buffer).
constexpr uint32_t kDownmixChunkFrames = 512;
// The total of a stream whose length could not be learned: it plays until its data ends.
constexpr uint64_t kUnknownTotal = std::numeric_limits<uint64_t>::max();

}  // namespace

struct FlacPlayer::Decoder final : StagedSource::Codec {
  IMvStream* stream = nullptr;  // the player's stream (borrowed from the loader until it accepts)
  FLAC__StreamDecoder* flac = nullptr;
  // libFLAC sees the byte stream from here on: past any ID3v2 tags in front of a native stream.
  int64_t base = 0;
  bool ogg = false;  // FLAC in an Ogg container

  // Frames (FLAC frames, not samples) delivered by libFLAC so far, and its error reports.
  uint64_t framesSeen = 0;
  uint64_t errors = 0;
  uint64_t firstErrorFrame = 0;  // framesSeen when the first error came
  // Since the last frame libFLAC delivered: its error reports and the bytes it read, and whether
  // a read met the end of the bytes. Errors only there, with little read, are a frame cut off
  // by the end of the file (a cut download), not damage in the middle.
  uint64_t errorsSinceFrame = 0;
  bool badFrameSinceFrame = false;  // an error other than lost sync: a frame that was all there
  int64_t bytesSinceFrame = 0;
  bool readToEnd = false;

  // From STREAMINFO.
  bool hasStreamInfo = false;
  uint32_t sampleRateHz = 0;
  uint32_t srcChannels = 0;
  uint32_t srcBits = 0;
  uint64_t totalFrames = 0;
  FlacTailProbe::StreamInfo probeInfo;
  Md5::Digest storedMd5{};

  // The stream's Vorbis comments (the first block of them; the decoder re-reads the metadata
  // when it is reset), and any ID3v2 tags in front.
  MusicTags tags;
  bool commentsRead = false;

  // The MD5 of the samples decoded from the start, in FLAC's layout: each sample in
  // (bits + 7) / 8 bytes, little-endian, interleaved. Packed through a fixed buffer.
  ChecksumCheck check;
  uint8_t md5Bytes[4096];

  // Delivered format.
  int32_t outFrameBytes = 0;
  bool floatOut = false;
  bool downmixOut = false;
  float scale = 0.0f;  // 1 / (2^(bits-1) - 1) on the float paths
  Downmix downmix;

  // One decoded frame in the delivered format. Sized once for the largest frame, so a frame
  // never overflows it.
  StagedBlock block;
  std::vector<float> scratch;  // kDownmixChunkFrames x srcChannels, downmix path only

  // Stream frame index just past the last frame put into the block (frames beyond
  // totalFrames are never delivered, so the count delivered equals STREAMINFO's total).
  uint64_t decodedFrames = 0;

  ~Decoder() {
    if (flac) FLAC__stream_decoder_delete(flac);
  }
  bool Init(void* client);
  std::string Accept();
  bool LearnTotal();
  const char* Fault() const override;
  bool DecodeBlock() override;
  bool Rewind() override { return SeekTo(0); }
  bool SeekTo(uint64_t frame);
  StagedBlock& Block() override { return block; }
  int64_t TotalFrames() const override {
    return totalFrames == kUnknownTotal ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(totalFrames);
  }
  int64_t DecodedFrames() const override { return static_cast<int64_t>(decodedFrames); }
  bool MoveTo(int64_t frame) override { return SeekTo(static_cast<uint64_t>(frame)); }
  void SkipToEnd(int64_t frame) override {
    check.MovedTo(frame);  // what was skipped is not checked
    decodedFrames = totalFrames;
  }
  void Hash(const FLAC__int32* const buffer[], uint32_t frames);
  FLAC__StreamDecoderWriteStatus Write(const FLAC__Frame* frame, const FLAC__int32* const buffer[]);

  static FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* client);
  static FLAC__StreamDecoderSeekStatus OnSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client);
  static FLAC__StreamDecoderTellStatus OnTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client);
  static FLAC__StreamDecoderLengthStatus OnLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client);
  static FLAC__bool OnEof(const FLAC__StreamDecoder*, void* client);
  static FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* client);
  static void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client);
  static void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client);
};

// ---- libFLAC callbacks (client data: the Decoder) ----

FLAC__StreamDecoderReadStatus FlacPlayer::Decoder::OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                          size_t* bytes, void* client) {
  auto* d = static_cast<Decoder*>(client);
  if (*bytes == 0 || !d->stream) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  const auto want = static_cast<int32_t>(std::min<size_t>(*bytes, std::numeric_limits<int32_t>::max()));
  const int32_t got = d->stream->Read(buffer, want);
  *bytes = got > 0 ? static_cast<size_t>(got) : 0;
  d->bytesSinceFrame += got > 0 ? got : 0;
  if (got <= 0) d->readToEnd = true;
  return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus FlacPlayer::Decoder::OnSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                          void* client) {
  auto* d = static_cast<Decoder*>(client);
  if (!d->stream || offset > static_cast<FLAC__uint64>(std::numeric_limits<int64_t>::max()))
    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  const auto target = static_cast<int64_t>(offset) + d->base;
  return d->stream->Seek(target) == target ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                           : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus FlacPlayer::Decoder::OnTell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                          void* client) {
  auto* d = static_cast<Decoder*>(client);
  if (!d->stream) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  int64_t pos = d->stream->Pos();
  // Pos answers -1 once the end has been reached, which is then the stream's size. A small
  // file is read whole into libFLAC's buffer at once, and seeking asks for the position.
  if (pos < 0 && d->stream->Eof()) pos = d->stream->Size();
  if (pos < d->base) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  *offset = static_cast<FLAC__uint64>(pos - d->base);
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacPlayer::Decoder::OnLength(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                              void* client) {
  auto* d = static_cast<Decoder*>(client);
  if (!d->stream) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  *length = static_cast<FLAC__uint64>(std::max<int64_t>(d->stream->Size() - d->base, 0));
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacPlayer::Decoder::OnEof(const FLAC__StreamDecoder*, void* client) {
  auto* d = static_cast<Decoder*>(client);
  return !d->stream || d->stream->Eof() != 0;
}

FLAC__StreamDecoderWriteStatus FlacPlayer::Decoder::OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                            const FLAC__int32* const buffer[], void* client) {
  return static_cast<Decoder*>(client)->Write(frame, buffer);
}

void FlacPlayer::Decoder::OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                     void* client) {
  auto* d = static_cast<Decoder*>(client);
  if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && !d->commentsRead) {
    d->commentsRead = true;
    const FLAC__StreamMetadata_VorbisComment& vc = metadata->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < vc.num_comments; ++i)
      d->tags.TakeComment(reinterpret_cast<const char*>(vc.comments[i].entry), vc.comments[i].length);
    return;
  }
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || d->hasStreamInfo) return;
  const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
  d->hasStreamInfo = true;
  d->sampleRateHz = info.sample_rate;
  d->srcChannels = info.channels;
  d->srcBits = info.bits_per_sample;
  d->totalFrames = info.total_samples;
  std::memcpy(d->storedMd5.data(), info.md5sum, d->storedMd5.size());
  d->probeInfo = {info.min_blocksize, info.max_blocksize, info.max_framesize,
                  info.sample_rate,   info.channels,      info.bits_per_sample};
}

void FlacPlayer::Decoder::OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
  DebugLog("Got error callback: ", FLAC__StreamDecoderErrorStatusString[status]);
  auto* d = static_cast<Decoder*>(client);
  if (d->errors++ == 0) d->firstErrorFrame = d->framesSeen;
  ++d->errorsSinceFrame;
  if (status != FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC) d->badFrameSinceFrame = true;
}

// ---- Decoder ----

bool FlacPlayer::Decoder::Init(void* client) {
  flac = FLAC__stream_decoder_new();
  if (!flac) {
    DebugLog("ERROR: allocating flac decoder");
    return false;
  }
  // libFLAC's own MD5 check gives its verdict only from FLAC__stream_decoder_finish, which
  // frees the decoder: the check is ours (ChecksumCheck), fed as frames are decoded.
  FLAC__stream_decoder_set_md5_checking(flac, false);
  FLAC__stream_decoder_set_metadata_respond(flac, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  const auto init = ogg ? &FLAC__stream_decoder_init_ogg_stream : &FLAC__stream_decoder_init_stream;
  if (init(flac, &OnRead, &OnSeek, &OnTell, &OnLength, &OnEof, &OnWrite, &OnMetadata, &OnError, client) !=
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    DebugLog(ogg ? "ERROR: FLAC__stream_decoder_init_ogg_stream" : "ERROR: FLAC__stream_decoder_init_stream");
    return false;
  }
  return true;
}

// Validates STREAMINFO and sets up the delivered format; a non-empty answer rejects the file.
std::string FlacPlayer::Decoder::Accept() {
  if (!hasStreamInfo || sampleRateHz == 0) return "damaged stream info";
  if (srcChannels < 1 || srcChannels > kMaxChannels) return std::to_string(srcChannels) + " channels";
  if (srcBits < kMinBits || srcBits > kMaxBits) return std::to_string(srcBits) + "-bit samples";
  const uint32_t outChannels = std::min<uint32_t>(srcChannels, 2);
  floatOut = !(srcBits == 16 && srcChannels <= 2);
  downmixOut = srcChannels > 2;
  outFrameBytes = static_cast<int32_t>(outChannels * (floatOut ? sizeof(float) : sizeof(int16_t)));
  scale = static_cast<float>(1.0 / (static_cast<double>(uint64_t{1} << (srcBits - 1)) - 1.0));
  if (downmixOut) {
    downmix = Downmix::ForWavOrder(static_cast<int>(srcChannels));
    scratch.assign(static_cast<size_t>(kDownmixChunkFrames) * srcChannels, 0.0f);
  }
  block.Allocate(static_cast<size_t>(kMaxBlockFrames) * outFrameBytes);
  return {};
}

// STREAMINFO's total is 0: learns it from the last frame's header, or leaves the length unknown
// (kUnknownTotal). Then rewinds the decoder, which re-reads the metadata from the start. False
// when the decoder cannot be rewound.
bool FlacPlayer::Decoder::LearnTotal() {
  if (ogg) {
    // Frame headers inside Ogg pages may be split across page boundaries, and libFLAC has no
    // decode position there: such a stream plays unmeasured.
    totalFrames = kUnknownTotal;
    DebugLog("Flac total unknown: the stream plays unmeasured");
    return true;
  }
  FLAC__uint64 firstFrameByte = 0;
  if (!FLAC__stream_decoder_process_until_end_of_metadata(flac) ||
      !FLAC__stream_decoder_get_decode_position(flac, &firstFrameByte))
    return false;
  // libFLAC counts from the stream's start, past any ID3v2 tags in front.
  const std::optional<uint64_t> total =
      FlacTailProbe(probeInfo).TotalSamples(*stream, static_cast<int64_t>(firstFrameByte) + base);
  totalFrames = total.value_or(kUnknownTotal);
  if (total) DebugLog("Flac total learned from the last frame:", static_cast<int64_t>(*total));
  else DebugLog("Flac total unknown: the stream plays unmeasured");
  return FLAC__stream_decoder_reset(flac);
}

FLAC__StreamDecoderWriteStatus FlacPlayer::Decoder::Write(const FLAC__Frame* frame,
                                                          const FLAC__int32* const buffer[]) {
  block.Clear();
  ++framesSeen;
  errorsSinceFrame = 0;
  badFrameSinceFrame = false;
  bytesSinceFrame = 0;
  const uint32_t blocksize = frame->header.blocksize;
  if (!block.allocated() || blocksize > kMaxBlockFrames) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  if (decodedFrames >= totalFrames) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(blocksize, totalFrames - decodedFrames));
  decodedFrames += n;
  block.Staged(static_cast<int64_t>(n) * outFrameBytes);

  if (frame->header.channels != srcChannels || frame->header.bits_per_sample != srcBits) {
    // A frame that contradicts STREAMINFO (a damaged file): silence, keeping the timing.
    std::memset(block.data(), 0, static_cast<size_t>(block.staged()));
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  if (check.running()) {
    Hash(buffer, n);
    if (decodedFrames == totalFrames) check.Finish();
  }

  if (!floatOut) {
    // 16-bit mono or stereo, interleaved.
    auto* out = reinterpret_cast<int16_t*>(block.data());
    if (srcChannels == 2) {
      const FLAC__int32* l = buffer[0];
      const FLAC__int32* r = buffer[1];
      for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<int16_t>(l[i]);
        out[2 * i + 1] = static_cast<int16_t>(r[i]);
      }
    } else {
      const FLAC__int32* m = buffer[0];
      for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(m[i]);
    }
  } else if (!downmixOut) {
    auto* out = reinterpret_cast<float*>(block.data());
    if (srcChannels == 2) {
      const FLAC__int32* l = buffer[0];
      const FLAC__int32* r = buffer[1];
      for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<float>(l[i]) * scale;
        out[2 * i + 1] = static_cast<float>(r[i]) * scale;
      }
    } else {
      const FLAC__int32* m = buffer[0];
      for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(m[i]) * scale;
    }
  } else {
    auto* out = reinterpret_cast<float*>(block.data());
    for (uint32_t start = 0; start < n; start += kDownmixChunkFrames) {
      const uint32_t count = std::min(kDownmixChunkFrames, n - start);
      float* s = scratch.data();
      for (uint32_t i = start; i < start + count; ++i)
        for (uint32_t c = 0; c < srcChannels; ++c) *s++ = static_cast<float>(buffer[c][i]) * scale;
      downmix.Apply(scratch.data(), count, out + 2 * static_cast<size_t>(start));
    }
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacPlayer::Decoder::Hash(const FLAC__int32* const buffer[], uint32_t frames) {
  const uint32_t sampleBytes = (srcBits + 7) / 8;
  const size_t frameBytes = static_cast<size_t>(sampleBytes) * srcChannels;
  size_t used = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    if (used + frameBytes > sizeof md5Bytes) {
      check.Add(md5Bytes, used);
      used = 0;
    }
    for (uint32_t c = 0; c < srcChannels; ++c) {
      const auto v = static_cast<uint32_t>(buffer[c][i]);
      for (uint32_t b = 0; b < sampleBytes; ++b) md5Bytes[used++] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
  check.Add(md5Bytes, used);
}

// Decodes until a frame fills the block. False at the end of the data: the decoder reached
// its end of stream (not merely the byte stream's end, which its read-ahead raises early),
// STREAMINFO's total has been delivered, or decoding failed.
const char* FlacPlayer::Decoder::Fault() const {
  if (totalFrames == kUnknownTotal || decodedFrames >= totalFrames) return nullptr;
  // A file with errors is refused when loaded: errors now mean it was damaged or changed. Errors
  // only after the last frame, where the bytes ended within what a frame and libFLAC's read
  // buffer hold, are the last frame cut off: the file is cut short, not damaged.
  const int64_t frameBytes = probeInfo.maxFrameBytes > 0 ? probeInfo.maxFrameBytes : int64_t{1} << 20;
  const bool atEnd = readToEnd || (stream && stream->Eof() != 0);
  // Only lost sync: the end came before a frame was whole (a frame that was all there but
  // failed its check is damage).
  const bool cutFrame = atEnd && !badFrameSinceFrame && bytesSinceFrame <= frameBytes + (int64_t{1} << 17);
  if (errors > errorsSinceFrame || (errorsSinceFrame > 0 && !cutFrame)) return kFaultDamaged;
  return kFaultEndedEarly;
}

bool FlacPlayer::Decoder::DecodeBlock() {
  block.Clear();
  while (block.staged() == 0) {
    if (decodedFrames >= totalFrames) return false;
    if (FLAC__stream_decoder_get_state(flac) == FLAC__STREAM_DECODER_END_OF_STREAM) {
      // The end of a stream whose length STREAMINFO did not give.
      if (totalFrames == kUnknownTotal && errors == 0) check.Finish();
      return false;
    }
    if (!FLAC__stream_decoder_process_single(flac)) {
      DebugLog("ERROR: FLAC__stream_decoder_process_");
      DebugLog("ERROR= ", FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(flac)]);
      return false;
    }
  }
  return true;
}

// Positions the decoder so that the block holds the frames from `frame` on (libFLAC hands
// over the rest of the frame that holds the target). False if libFLAC could not seek.
bool FlacPlayer::Decoder::SeekTo(uint64_t frame) {
  block.Reset();
  readToEnd = false;
  bytesSinceFrame = 0;
  errorsSinceFrame = 0;
  badFrameSinceFrame = false;
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(flac);
  if (state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_ABORTED)
    FLAC__stream_decoder_flush(flac);
  decodedFrames = frame;
  check.MovedTo(static_cast<int64_t>(frame));
  if (FLAC__stream_decoder_seek_absolute(flac, frame)) return true;
  if (FLAC__stream_decoder_get_state(flac) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(flac);
  block.Clear();
  return false;
}

// ---- FlacPlayer ----

FlacPlayer::FlacPlayer() : d_(std::make_unique<Decoder>()) { Attach(*d_); }

FlacPlayer::~FlacPlayer() { DebugLog("~FlacPlayer"); }

ChecksumVerdict FlacPlayer::Verdict() const { return d_->check.verdict(); }

StoredFormat FlacPlayer::Stored() const {
  StoredFormat f;
  f.container = d_->ogg ? "Ogg" : "FLAC";
  f.codec = "FLAC";
  f.channels = static_cast<int32_t>(d_->srcChannels);
  f.bits = static_cast<int32_t>(d_->srcBits);
  f.sampleRateHz = static_cast<int32_t>(d_->sampleRateHz);
  return f;
}

namespace {

// Where a native FLAC stream starts: after any ID3v2 tags that taggers put in front of it
// (10-byte header, synchsafe size, 10 more bytes when the footer flag is set). -1 when the
// content is no FLAC stream.
int64_t NativeStreamStart(IMvStream* stream) {
  const int64_t size = stream->Size();
  int64_t at = 0;
  for (;;) {
    uint8_t head[10] = {};
    if (stream->Seek(at) != at || stream->Read(head, 10) < 4) return -1;
    if (LeReader(head).Matches("fLaC")) return at;
    if (!LeReader(head).Matches("ID3") || head[3] == 0xFF || head[4] == 0xFF) return -1;
    if ((head[6] | head[7] | head[8] | head[9]) & 0x80) return -1;  // not synchsafe
    const int64_t body = (int64_t{head[6]} << 21) | (int64_t{head[7]} << 14) | (int64_t{head[8]} << 7) | head[9];
    at += 10 + body + ((head[5] & 0x10) ? 10 : 0);
    if (at + 4 > size) return -1;
  }
}

// The texts of the ID3v2 tags in front of a native stream that starts at `start`.
void ReadTagsInFront(IMvStream* stream, int64_t start, MusicTags& tags) {
  for (int64_t at = 0; at < start;) {
    const int64_t taken = ReadId3v2(*stream, at, tags);
    if (taken <= 0) break;
    at += taken;
  }
}

// True for an Ogg stream whose first packet is a FLAC mapping header (0x7F "FLAC").
bool IsOggFlac(IMvStream* stream) {
  uint8_t page[27 + 255 + 5] = {};
  stream->Seek(0);
  const int32_t got = stream->Read(page, sizeof page);
  if (got < 27 || !LeReader(page).Matches("OggS")) return false;
  const int32_t packet = 27 + page[26];
  return got >= packet + 5 && page[packet] == 0x7F && LeReader(page, packet + 1).Matches("FLAC");
}

}  // namespace

MvRef<FlacPlayer> LoadFlac(IMvStream* stream, std::string* why) {
  if (!stream) return nullptr;
  DebugLog("Flac Loader...");
  const int64_t start = NativeStreamStart(stream);
  const bool ogg = start < 0 && IsOggFlac(stream);
  if (start < 0 && !ogg) {
    DebugLog("Flac tag rejected");
    stream->Seek(0);
    return nullptr;
  }
  MusicTags inFront;
  if (start > 0) ReadTagsInFront(stream, start, inFront);
  stream->Seek(ogg ? 0 : start);

  MvRef<FlacPlayer> player(new FlacPlayer());
  FlacPlayer::Decoder& d = *player->d_;
  d.stream = stream;
  d.base = ogg ? 0 : start;
  d.ogg = ogg;
  player->bits = 16;
  player->status = 1;
  // The first step reads STREAMINFO, which must be the first metadata block. Then the first
  // audio frame is decoded and kept for the first fill: a stream whose start is damaged is
  // refused here rather than played as noise or silence.
  std::string reason = "damaged stream info";
  if (d.Init(&d) && FLAC__stream_decoder_process_single(d.flac)) reason = d.Accept();
  if (reason.empty() && d.totalFrames == 0 && !d.LearnTotal()) reason = "damaged stream info";
  if (reason.empty()) {
    d.check.Start(d.storedMd5);
    const bool decoded = d.DecodeBlock();
    if (d.errors > 0) reason = "stream damaged at frame " + std::to_string(d.firstErrorFrame);
    else if (!decoded) reason = "no audio frames";
  }
  if (!reason.empty()) {
    d.stream = nullptr;  // not ours: left open for the next loader
    player.reset();
    DebugLog("Flac decoder rejected");
    if (why) *why = "FLAC: " + reason;
    stream->Seek(0);
    return nullptr;
  }
  player->sampleRate = static_cast<int32_t>(d.sampleRateHz);
  player->channels = static_cast<int32_t>(std::min<uint32_t>(d.srcChannels, 2));
  player->bits = d.floatOut ? 32 : 16;
  player->Ready(d.TotalFrames());
  // The Vorbis comments come first (they have arrived with the first frame); the ID3v2 tags
  // in front fill what they leave out.
  player->tags_ = std::move(d.tags);
  player->tags_.FillFrom(inFront);
  player->tags_.Finish();
  player->Own(stream);
  return player;
}
