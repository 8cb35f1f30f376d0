// OpusPlayer: libopusfile over an IMvStream.
#include "engine/decoders/opus_player.h"

#include <opusfile.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"
#include "engine/decoders/ogg_tail.h"

namespace {

constexpr int kMaxChannels = Downmix::kMaxChannels;  // the most the stereo downmix knows a layout for
// Frames decoded per step (20 ms, the usual Opus packet).
constexpr int64_t kChunkFrames = 960;
// Damaged packets or holes skipped in a row before the data is taken as ended.
constexpr int kMaxErrorsInARow = 64;
constexpr int32_t kOpusRateHz = 48000;
// The most frames a byte of an Ogg Opus file can carry: a packet is at least a byte and lasts
// at most 120 ms (5760 frames). A stated length beyond that is a number the file made up.
constexpr int64_t kMostFramesPerByte = 5760;

// True when the stream's first Ogg page carries an Opus identification header.
bool FirstPageIsOpus(IMvStream& stream) {
  uint8_t page[27 + 255 + 8] = {};
  stream.Seek(0);
  const int32_t got = stream.Read(page, sizeof page);
  if (got < 27 || std::memcmp(page, "OggS", 4) != 0) return false;
  const int32_t packet = 27 + page[26];
  return got >= packet + 8 && std::memcmp(page + packet, "OpusHead", 8) == 0;
}

}  // namespace

struct OpusPlayer::Decoder final : StagedSource::Codec {
  IMvStream* stream = nullptr;  // the player's stream (borrowed from the loader until it accepts)
  OggOpusFile* of = nullptr;

  int32_t outChannels = 0;
  int32_t outFrameBytes = 0;
  int64_t totalFrames = 0;    // over every link
  // The last page's granule position promised more than the bytes can hold: the length is what
  // decodes, and is corrected at the end of the data.
  bool lengthOverstated = false;
  IMvMusic* owner = nullptr;  // whose length is corrected
  int64_t decodedFrames = 0;  // taken from libopusfile so far (including those still staged)
  StagedBlock staged;
  std::vector<float> pcm;  // kChunkFrames x kMaxChannels, as libopusfile decodes a link
  std::array<Downmix, kMaxChannels + 1> downmix;  // by a link's channel count, 3 and up

  ~Decoder() {
    if (of) op_free(of);
  }

  bool DecodeBlock() override;
  bool Rewind() override;
  StagedBlock& Block() override { return staged; }
  int64_t TotalFrames() const override { return totalFrames; }
  int64_t DecodedFrames() const override { return decodedFrames; }
  bool MoveTo(int64_t frame) override;
  void SkipToEnd(int64_t) override { decodedFrames = totalFrames; }
  // Short of the length the pages state (cut, or changed while playing), or so damaged that
  // decoding gave up.
  const char* Fault() const override {
    if (gaveUp) return kFaultDamaged;
    if (cutAtLoad) return kFaultEndedEarly;
    // Frames short of the length after skipped damage are the damage's, said already.
    if (owner && owner->damageSkippedAt.load() >= 0) return nullptr;
    return decodedFrames < totalFrames ? kFaultEndedEarly : nullptr;
  }
  bool cutAtLoad = false;  // the file's last page is cut off or does not end the stream
  bool gaveUp = false;  // kMaxErrorsInARow damaged packets or holes in a row

  static int OnRead(void* source, unsigned char* ptr, int bytes);
  static int OnSeek(void* source, opus_int64 offset, int whence);
  static opus_int64 OnTell(void* source);
};

// ---- libopusfile callbacks (stream: the Decoder) ----

int OpusPlayer::Decoder::OnRead(void* source, unsigned char* ptr, int bytes) {
  auto* d = static_cast<Decoder*>(source);
  if (!d->stream || bytes < 0) return -1;
  const int32_t got = d->stream->Read(ptr, bytes);
  return got > 0 ? got : 0;
}

int OpusPlayer::Decoder::OnSeek(void* source, opus_int64 offset, int whence) {
  auto* d = static_cast<Decoder*>(source);
  if (!d->stream) return -1;
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = OnTell(source);
  } else if (whence == SEEK_END) {
    base = d->stream->Size();
  } else if (whence != SEEK_SET) {
    return -1;
  }
  const int64_t target = base + offset;
  if (target < 0 || target > d->stream->Size()) return -1;
  return d->stream->Seek(target) == target ? 0 : -1;
}

opus_int64 OpusPlayer::Decoder::OnTell(void* source) {
  auto* d = static_cast<Decoder*>(source);
  if (!d->stream) return -1;
  const int64_t pos = d->stream->Pos();
  // Pos answers -1 once the end has been reached, which is then the stream's size.
  return pos < 0 && d->stream->Eof() ? d->stream->Size() : pos;
}

// ---- Decoder ----

// Decodes one piece of one link into the staging block in the delivered format. False at the
// end.
bool OpusPlayer::Decoder::DecodeBlock() {
  staged.Clear();
  const int64_t left = totalFrames - decodedFrames;
  if (left <= 0) return false;
  for (int errors = 0; errors < kMaxErrorsInARow;) {
    int link = 0;
    const int got = op_read_float(of, pcm.data(), static_cast<int>(pcm.size()), &link);
    if (got == 0) {
      if (lengthOverstated && owner) {
        // The true end of a file whose last page said more: the length is what was decoded.
        totalFrames = decodedFrames;
        owner->length = decodedFrames * outFrameBytes;
      }
      return false;
    }
    const int channels = op_channel_count(of, link);
    if (got < 0 || channels < 1 || channels > kMaxChannels) {
      ++errors;  // a hole or a damaged packet: skipped, as a straight decode does, and said once
      int64_t none = -1;
      if (owner) owner->damageSkippedAt.compare_exchange_strong(none, decodedFrames * outFrameBytes);
      continue;
    }
    const int64_t n = std::min<int64_t>(got, left);
    auto* out = reinterpret_cast<float*>(staged.data());
    if (channels == outChannels) {
      std::memcpy(out, pcm.data(), static_cast<size_t>(n * channels) * sizeof(float));
    } else if (channels == 1) {  // a mono link in a stereo source: both sides
      for (int64_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = pcm[static_cast<size_t>(i)];
    } else {
      downmix[static_cast<size_t>(channels)].Apply(pcm.data(), n, out);
    }
    decodedFrames += n;
    staged.Staged(n * outFrameBytes);
    return true;
  }
  gaveUp = true;
  return false;
}

bool OpusPlayer::Decoder::Rewind() {
  staged.Reset();
  gaveUp = false;
  if (op_pcm_seek(of, 0) != 0) return false;
  decodedFrames = 0;
  return true;
}

bool OpusPlayer::Decoder::MoveTo(int64_t frame) {
  if (op_pcm_seek(of, frame) != 0) return false;
  decodedFrames = frame;
  gaveUp = false;
  return true;
}

// ---- OpusPlayer ----

OpusPlayer::OpusPlayer() : d_(std::make_unique<Decoder>()) { Attach(*d_); }

OpusPlayer::~OpusPlayer() { DebugLog("~OpusPlayer"); }

namespace {

std::string OpenRefusal(int code) {
  switch (code) {
    case OP_EVERSION: return "Opus: unsupported version";
    case OP_EIMPL: return "Opus: unsupported channel mapping";
    case OP_EBADHEADER:
    case OP_ENOTFORMAT: return "Opus: damaged header";
    default: return "Opus: damaged stream";
  }
}

}  // namespace

MvRef<OpusPlayer> LoadOpus(IMvStream* stream, std::string* why) {
  if (!stream) return nullptr;
  DebugLog("Opus Loader...");
  // Only Ogg whose first stream is Opus goes to libopusfile, which would otherwise hunt
  // through any content for Ogg pages.
  const bool opus = FirstPageIsOpus(*stream);
  stream->Seek(0);
  if (!opus) {
    DebugLog("Opus rejected");
    return nullptr;
  }

  MvRef<OpusPlayer> player(new OpusPlayer());
  OpusPlayer::Decoder& d = *player->d_;
  d.stream = stream;
  d.cutAtLoad = OggEndsCut(*stream);
  const OpusFileCallbacks callbacks{&OpusPlayer::Decoder::OnRead, &OpusPlayer::Decoder::OnSeek,
                                    &OpusPlayer::Decoder::OnTell, nullptr};
  int error = 0;
  d.of = op_open_callbacks(&d, &callbacks, nullptr, 0, &error);
  std::string reason;
  if (!d.of) {
    reason = OpenRefusal(error);
  } else {
    d.totalFrames = op_pcm_total(d.of, -1);
    // The total is the last page's granule position, a number from the file: bounded before any
    // arithmetic is done with it (2^62 frames would overflow the length in bytes).
    const int64_t size = std::max<int64_t>(stream->Size(), 0);
    const int64_t mostFrames = size > INT64_MAX / 64 / kMostFramesPerByte ? INT64_MAX / 64 : size * kMostFramesPerByte;
    if (d.totalFrames > mostFrames) {
      DebugLog("Opus: the stated length is more than the file can hold:", d.totalFrames);
      d.totalFrames = mostFrames;
      d.lengthOverstated = true;
    }
    bool allMono = true;
    const int links = op_link_count(d.of);
    for (int i = 0; i < links && reason.empty(); ++i) {
      const int channels = op_channel_count(d.of, i);
      if (channels < 1 || channels > kMaxChannels) reason = "Opus: " + std::to_string(channels) + " channels";
      allMono = allMono && channels == 1;
    }
    if (reason.empty() && (d.totalFrames <= 0 || op_pcm_seek(d.of, 0) != 0)) reason = "Opus: no audio";
    d.outChannels = allMono ? 1 : 2;
    // The header gain is libopusfile's default; stated here because playing it is the point.
    if (reason.empty()) op_set_gain_offset(d.of, OP_HEADER_GAIN, 0);
  }
  if (!reason.empty()) {
    DebugLog("Opus decoder rejected");
    if (why) *why = reason;
    player.reset();  // frees libopusfile while the stream is still there
    stream->Seek(0);
    return nullptr;
  }

  // The first link's comments; R128 gains are relative to the header gain, which is applied.
  if (const OpusTags* tags = op_tags(d.of, 0)) {
    for (int i = 0; i < tags->comments; ++i)
      player->tags_.TakeComment(tags->user_comments[i], static_cast<size_t>(tags->comment_lengths[i]));
    player->tags_.Finish();
  }
  player->sampleRate = kOpusRateHz;
  player->channels = d.outChannels;
  player->bits = 32;
  d.outFrameBytes = player->Pcm().FrameBytes();
  // A read of a mono link answers up to every float of the buffer as frames.
  d.staged.Allocate(static_cast<size_t>(kChunkFrames * kMaxChannels * d.outFrameBytes));
  d.pcm.assign(static_cast<size_t>(kChunkFrames * kMaxChannels), 0.0f);
  for (int c = 3; c <= kMaxChannels; ++c) d.downmix[static_cast<size_t>(c)] = Downmix::ForVorbisOrder(c);
  d.owner = player.get();
  player->Ready(d.totalFrames);
  DebugLog("Opus accepted! samples=", player->length.load());
  DebugLog("channels=", player->channels.load());
  DebugLog("freq=", player->sampleRate.load());
  player->Own(stream);
  return player;
}

StoredFormat OpusPlayer::Stored() const {
  StoredFormat f;
  f.container = "Ogg";
  f.codec = "Opus";
  f.channels = op_channel_count(d_->of, 0);
  f.sampleRateHz = kOpusRateHz;
  return f;
}
