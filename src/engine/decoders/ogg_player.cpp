// OggPlayer: libvorbisfile over an IMvStream.
#include "engine/decoders/ogg_player.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"
#include "engine/decoders/staged_block.h"

namespace {

constexpr int kMaxChannels = 8;  // the most the stereo downmix knows a layout for
// Frames decoded per step into the staging buffer (downmix path and request tails).
constexpr int64_t kChunkFrames = 1024;
// Damaged packets or holes skipped in a row before the data is taken as ended.
constexpr int kMaxErrorsInARow = 64;
constexpr float kScale16 = 1.0f / 32767.0f;

}  // namespace

struct OggPlayer::Decoder final : StagedBlock::Decoder {
  IMvStream* stream = nullptr;  // the player's stream (borrowed from the loader until it accepts)
  OggVorbis_File vf{};
  bool open = false;

  int32_t srcChannels = 0;
  int64_t totalFrames = 0;  // of the first logical stream
  int32_t outFrameBytes = 0;
  bool downmixOut = false;
  Downmix downmix;

  // Frames of the first logical stream taken from libvorbisfile so far (including those
  // still staged); never more than totalFrames.
  int64_t decodedFrames = 0;

  // Staged output in the delivered format (downmixed output, or requests of less than a frame).
  StagedBlock staged;
  std::vector<int16_t> pcm;     // kChunkFrames x srcChannels, downmix path
  std::vector<float> floats;    // the same as floats, downmix path

  int64_t ReadFrames(char* out, int64_t maxFrames);
  bool DecodeBlock() override;
  bool Rewind() override;
  int64_t ReadDirect(uint8_t* out, int32_t length) override;

  static size_t OnRead(void* ptr, size_t size, size_t count, void* source);
  static int OnSeek(void* source, ogg_int64_t offset, int origin);
  static int OnClose(void* source);
  static long OnTell(void* source);
};

// ---- libvorbisfile callbacks (data source: the Decoder) ----

size_t OggPlayer::Decoder::OnRead(void* ptr, size_t size, size_t count, void* source) {
  auto* d = static_cast<Decoder*>(source);
  if (!d->stream || size == 0 || count == 0) return 0;
  const size_t maxItems = static_cast<size_t>(std::numeric_limits<int32_t>::max()) / size;
  const auto want = static_cast<int32_t>(std::min(count, maxItems) * size);
  const int32_t got = d->stream->Read(ptr, want);
  return got > 0 ? static_cast<size_t>(got) / size : 0;
}

int OggPlayer::Decoder::OnSeek(void* source, ogg_int64_t offset, int origin) {
  auto* d = static_cast<Decoder*>(source);
  if (!d->stream || origin < 0 || origin > 2) return -1;
  return d->stream->SeekFrom(offset, origin) < 0 ? -1 : 0;
}

int OggPlayer::Decoder::OnClose(void*) { return 0; }  // the player closes the stream

long OggPlayer::Decoder::OnTell(void* source) {
  auto* d = static_cast<Decoder*>(source);
  if (!d->stream) return -1;
  const int64_t pos = d->stream->Pos();
  // Pos answers -1 once the end has been reached, which is then the stream's size.
  if (pos < 0 && d->stream->Eof()) return static_cast<long>(d->stream->Size());
  return static_cast<long>(pos);
}

// ---- Decoder ----

// Decodes up to maxFrames (>= 1) frames of 16-bit interleaved PCM of the first logical stream
// into out. Answers the frames written, 0 at the end of that stream.
int64_t OggPlayer::Decoder::ReadFrames(char* out, int64_t maxFrames) {
  const int64_t left = totalFrames - decodedFrames;
  if (left <= 0) return 0;
  const int64_t frameBytes = int64_t{2} * srcChannels;
  const int64_t frames = std::min({maxFrames, left, std::numeric_limits<int32_t>::max() / frameBytes});
  const auto bytes = static_cast<int>(frames * frameBytes);
  for (int errors = 0; errors < kMaxErrorsInARow;) {
    int link = 0;
    const long got = ov_read(&vf, out, bytes, 0 /* little-endian */, 2 /* 16-bit */, 1 /* signed */, &link);
    if (got == 0) return 0;
    if (got < 0) {
      ++errors;  // a hole or a damaged packet: skipped, as a straight decode does
      continue;
    }
    if (link != 0) {  // past the end of the first logical stream: its samples are not ours
      decodedFrames = totalFrames;
      return 0;
    }
    const int64_t n = got / frameBytes;
    decodedFrames += n;
    return n;
  }
  return 0;
}

// Decodes one chunk into the staging buffer in the delivered format. False at the end.
bool OggPlayer::Decoder::DecodeBlock() {
  staged.Clear();
  if (!downmixOut) {
    const int64_t n = ReadFrames(reinterpret_cast<char*>(staged.data()), kChunkFrames);
    staged.Staged(n * outFrameBytes);
    return n > 0;
  }
  const int64_t n = ReadFrames(reinterpret_cast<char*>(pcm.data()), kChunkFrames);
  const int64_t samples = n * srcChannels;
  for (int64_t i = 0; i < samples; ++i) floats[i] = static_cast<float>(pcm[i]) * kScale16;
  downmix.Apply(floats.data(), n, reinterpret_cast<float*>(staged.data()));
  staged.Staged(n * outFrameBytes);
  return n > 0;
}

// Whole frames of undownmixed output go straight into the caller's buffer.
int64_t OggPlayer::Decoder::ReadDirect(uint8_t* out, int32_t length) {
  if (downmixOut || length < outFrameBytes) return -1;
  return ReadFrames(reinterpret_cast<char*>(out), length / outFrameBytes) * outFrameBytes;
}

// Back to frame 0 of the first logical stream, sample-exact, by seeking the decoder.
bool OggPlayer::Decoder::Rewind() {
  staged.Reset();
  if (ov_pcm_seek(&vf, 0) != 0) return false;
  decodedFrames = 0;
  return true;
}

// ---- OggPlayer ----

OggPlayer::OggPlayer() : d_(std::make_unique<Decoder>()) {}

OggPlayer::~OggPlayer() {
  DebugLog("~OggPlayer");
  if (d_->open) ov_clear(&d_->vf);
  d_->open = false;
  position = 0;
}

int32_t OggPlayer::FillBuffer(uint8_t* buffer, int32_t length) {
  return d_->staged.Fill(*this, *d_, buffer, length);
}

int64_t OggPlayer::Seek(int64_t target, int32_t unit) {
  Decoder& d = *d_;
  const PcmFormat pcm = Pcm();
  const int64_t frame = pcm.SeekTargetToFrame(target, unit);
  DebugLog("Ogg seek to:", frame);

  const int64_t oldFrame = d.staged.rewindPending() ? 0 : d.decodedFrames;
  // Not ov_pcm_seek_lap: after a lapped seek close to the end and a read to the end, the
  // next lapped seek makes libvorbisfile 1.3.7 copy a negative byte count. ov_pcm_seek is
  // sample-exact: the next frame delivered is the target.
  const int result = ov_pcm_seek(&d.vf, frame);
  status = 1;
  if (result == 0) {
    d.staged.Reset();
    // libvorbisfile takes a target past the end of a chained stream as its end.
    d.decodedFrames = std::min(frame, d.totalFrames);
    position = pcm.FramesToBytes(d.decodedFrames);
    return position.load();
  }
  // Failed. The decoder may have moved or dropped its pending samples, so put it back where
  // playback was; the staged bytes are still the next ones to deliver.
  if (!d.staged.rewindPending() && ov_pcm_seek(&d.vf, oldFrame) != 0) {
    d.staged.Clear();
    d.decodedFrames = d.totalFrames;  // nowhere sensible to continue: the data ends
  }
  DebugLog("Ogg seek failed:", result);
  return position.load();
}

namespace {

// Why libvorbisfile refused an Ogg stream; empty when the content is not Ogg at all.
std::string OpenRefusal(int code, IMvStream* stream) {
  switch (code) {
    case OV_EREAD: return "Ogg Vorbis: read error";
    case OV_EVERSION: return "Ogg Vorbis: unsupported Vorbis version";
    case OV_EBADHEADER: return "Ogg Vorbis: damaged header";
    case OV_ENOTVORBIS: break;
    default: return "Ogg Vorbis: damaged stream";
  }
  // libvorbisfile also answers "not Vorbis" when the headers that follow a Vorbis
  // identification packet are cut or damaged: look at the first page's packet.
  uint8_t page[27 + 255 + 7] = {};
  stream->Seek(0);
  const int32_t got = stream->Read(page, sizeof page);
  if (got < 27 || std::memcmp(page, "OggS", 4) != 0) return {};
  const int32_t packet = 27 + page[26];
  if (got >= packet + 7 && page[packet] == 1 && std::memcmp(page + packet + 1, "vorbis", 6) == 0)
    return "Ogg Vorbis: damaged header";
  return "Ogg: neither Vorbis nor FLAC inside";
}

}  // namespace

MvRef<OggPlayer> LoadOgg(IMvStream* stream, std::string* why) {
  if (!stream) return nullptr;
  DebugLog("OGG Loader...");
  MvRef<OggPlayer> player(new OggPlayer());
  OggPlayer::Decoder& d = *player->d_;
  stream->Seek(0);
  d.stream = stream;

  const ov_callbacks callbacks{&OggPlayer::Decoder::OnRead, &OggPlayer::Decoder::OnSeek, &OggPlayer::Decoder::OnClose,
                               &OggPlayer::Decoder::OnTell};
  const int opened = ov_open_callbacks(&d, &d.vf, nullptr, 0, callbacks);
  std::string reason = opened < 0 ? OpenRefusal(opened, stream) : std::string();
  bool ok = opened >= 0;
  if (ok) {
    d.open = true;
    const vorbis_info* info = ov_info(&d.vf, 0);
    d.totalFrames = ov_pcm_total(&d.vf, 0);
    ok = info && info->channels >= 1 && info->channels <= kMaxChannels && info->rate > 0 &&
         info->rate <= std::numeric_limits<int32_t>::max() && d.totalFrames >= 0;
    if (!info) reason = "Ogg Vorbis: damaged header";
    else if (info->channels < 1 || info->channels > kMaxChannels) reason = "Ogg Vorbis: " + std::to_string(info->channels) + " channels";
    else if (!ok) reason = "Ogg Vorbis: damaged stream";
    if (ok) {
      d.srcChannels = info->channels;
      player->sampleRate = static_cast<int32_t>(info->rate);
      // Opening a chained file can leave the decoder past a short first link; start it at
      // the first sample explicitly. (A failure here shows up as the end of the data.)
      ov_pcm_seek(&d.vf, 0);
    }
  }
  if (!ok) {
    DebugLog("OGG decoder rejected");
    if (why && !reason.empty()) *why = reason;
    d.stream = nullptr;  // not ours: left open for the next loader
    player.reset();
    stream->Seek(0);
    return nullptr;
  }

  d.downmixOut = d.srcChannels > 2;
  player->channels = d.downmixOut ? 2 : d.srcChannels;
  player->bits = d.downmixOut ? 32 : 16;
  d.outFrameBytes = player->Pcm().FrameBytes();
  d.staged.Allocate(static_cast<size_t>(kChunkFrames * d.outFrameBytes));
  if (d.downmixOut) {
    d.downmix = Downmix::ForVorbisOrder(d.srcChannels);
    d.pcm.assign(static_cast<size_t>(kChunkFrames * d.srcChannels), 0);
    d.floats.assign(static_cast<size_t>(kChunkFrames * d.srcChannels), 0.0f);
  }
  player->length = d.totalFrames * d.outFrameBytes;
  player->seekable = 1;
  player->status = 1;
  player->position = 0;
  DebugLog("OGG accepted! samples=", player->length.load());
  DebugLog("channels=", player->channels.load());
  DebugLog("freq=", player->sampleRate.load());
  player->stream_.reset(stream);
  return player;
}
