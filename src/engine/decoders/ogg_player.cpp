// OggPlayer: libvorbisfile over an IMvStream.
#include "engine/decoders/ogg_player.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"
#include "engine/decoders/ogg_tail.h"
#include "engine/decoders/staged_block.h"

namespace {

constexpr int kMaxChannels = 8;  // the most the stereo downmix knows a layout for
// Bounds on a link's rate and length, so that the sums over the links cannot overflow.
constexpr long kMaxRateHz = 1000000;
// Format changes a chain may have: every part gets the channel's converters ready when it is
// cued (format_parts.h). A chain of more plays up to there.
constexpr size_t kMaxParts = 64;
constexpr int64_t kMaxLinkFrames = int64_t{1} << 40;
// Frames decoded per step into the staging buffer (downmix path and request tails).
constexpr int64_t kChunkFrames = 1024;
// Damaged packets or holes skipped in a row before the data is taken as ended.
constexpr int kMaxErrorsInARow = 64;
constexpr float kScale16 = 1.0f / 32767.0f;

}  // namespace

struct OggPlayer::Decoder final : StagedSource::Codec {
  // One logical stream of a chained file.
  struct Link {
    int64_t srcStart = 0;   // its first frame in libvorbisfile's numbering (the frames of the links before)
    int64_t srcFrames = 0;
    int32_t rateHz = 0;
    int32_t channels = 0;
  };
  // Links one after the other of one rate and channel count: one part of the source
  // (format_parts.h), delivered in its own format.
  struct Part {
    int64_t srcStart = 0;  // its first frame in libvorbisfile's numbering
    int64_t srcFrames = 0;
    int32_t rateHz = 0;
    int32_t channels = 0;
    size_t lastLink = 0;
  };
  // How decoded frames become delivered ones: 16-bit mono or stereo as decoded (Direct), or
  // more channels downmixed to stereo float (Downmix).
  enum class Mode : uint8_t { Direct, Downmix };

  IMvStream* stream = nullptr;  // the player's stream (borrowed from the loader until it accepts)
  OggVorbis_File vf{};
  bool open = false;

  Mode mode = Mode::Direct;
  std::vector<Link> links;   // the links played, in order
  std::vector<Part> parts;   // the same, grouped by format
  size_t cur = 0;            // the part being played
  int32_t srcChannels = 0;   // of the current part
  int64_t totalFrames = 0;   // frames of the current part
  bool cutAtLoad = false;    // the file's last page is cut off or does not end the stream
  IMvMusic* owner = nullptr;  // told where damage was skipped
  // A hole or a packet that failed to decode was skipped: said once, at the frame reached.
  void SkippedDamage() {
    int64_t none = -1;
    if (owner) owner->damageSkippedAt.compare_exchange_strong(none, decodedFrames * outFrameBytes);
  }
  int32_t outFrameBytes = 0;
  std::array<Downmix, kMaxChannels + 1> downmix;  // Downmix: by a part's channel count, 3 and up

  // Frames of the current part taken from the decoder so far (including those still staged);
  // never more than totalFrames.
  int64_t decodedFrames = 0;
  // The decoder read into the next part before this one's stated end: entering that part
  // seeks to its start.
  bool pastPart = false;

  // Staged output in the delivered format (downmixed or joined output, or requests of less
  // than a frame).
  StagedBlock staged;
  std::vector<int16_t> pcm;     // kChunkFrames x the widest link's channels
  std::vector<float> floats;    // the same as floats, downmix path

  ~Decoder() {
    if (open) ov_clear(&vf);
  }
  int64_t ReadFrames(char* out, int64_t maxFrames);
  bool DecodeBlock() override;
  bool Rewind() override;
  const char* Fault() const override;
  int64_t ReadDirect(uint8_t* out, int32_t bytes) override;
  int32_t PartAfter(bool looping) const override {
    if (parts.size() < 2) return -1;
    if (cur + 1 < parts.size()) return static_cast<int32_t>(cur + 1);
    return looping ? 0 : -1;
  }

  // Makes part k the one delivered (its format; nothing decoded of it yet).
  void UsePart(size_t k);
  // Puts the decoder at frame `frame` of part `k`. Answers 0, or libvorbisfile's error code
  // when it cannot.
  int SeekTo(size_t k, int64_t frame);
  StagedBlock& Block() override { return staged; }
  int64_t TotalFrames() const override { return totalFrames; }
  int64_t DecodedFrames() const override { return decodedFrames; }
  // Not ov_pcm_seek_lap: after a lapped seek close to the end and a read to the end, the
  // next lapped seek makes libvorbisfile 1.3.7 copy a negative byte count. ov_pcm_seek is
  // sample-exact: the next frame delivered is the target.
  bool MoveTo(int64_t frame) override { return SeekTo(cur, frame) == 0; }
  void SkipToEnd(int64_t) override { decodedFrames = totalFrames; }
  bool ClampsTargets() const override { return false; }
  void SelectPart(int32_t index) override { UsePart(static_cast<size_t>(index)); }
  // Straight on into the next part when the decoder stands at its first frame already.
  bool EnterPart(int32_t index) override {
    const auto k = static_cast<size_t>(index);
    if (k == cur + 1 && !pastPart) {
      UsePart(k);
      return true;
    }
    return SeekTo(k, 0) == 0;
  }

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

// Decodes up to maxFrames (>= 1) frames of 16-bit interleaved PCM into out (Direct, Downmix:
// every link has the same format, so the links follow each other as one stream). Answers the
// frames written, 0 at the end.
int64_t OggPlayer::Decoder::ReadFrames(char* out, int64_t maxFrames) {
  const int64_t left = totalFrames - decodedFrames;
  if (left <= 0) return 0;
  const int64_t frameBytes = int64_t{2} * srcChannels;
  const int64_t frames = std::min({maxFrames, left, std::numeric_limits<int32_t>::max() / frameBytes});
  const auto bytes = static_cast<int>(frames * frameBytes);
  for (int errors = 0; errors < kMaxErrorsInARow;) {
    int current = 0;
    const long got = ov_read(&vf, out, bytes, 0 /* little-endian */, 2 /* 16-bit */, 1 /* signed */, &current);
    if (got == 0) return 0;
    if (got < 0) {
      ++errors;  // a hole or a damaged packet: skipped, as a straight decode does
      SkippedDamage();
      continue;
    }
    // A link past those of this part (the link before was shorter than its pages said, or the
    // chain goes on with links that cannot play): the part ends here.
    if (static_cast<size_t>(current) > parts[cur].lastLink) {
      decodedFrames = totalFrames;
      pastPart = true;
      return 0;
    }
    const int64_t n = got / frameBytes;
    decodedFrames += n;
    return n;
  }
  return 0;
}

// Decodes one chunk into the staging buffer in the delivered format. False at the end.
const char* OggPlayer::Decoder::Fault() const {
  if (cutAtLoad && cur + 1 == parts.size()) return kFaultEndedEarly;
  // Frames short of the length after skipped damage are the damage's, said already.
  if (decodedFrames >= totalFrames || (owner && owner->damageSkippedAt.load() >= 0)) return nullptr;
  return kFaultEndedEarly;
}

bool OggPlayer::Decoder::DecodeBlock() {
  staged.Clear();
  if (mode == Mode::Direct) {
    const int64_t n = ReadFrames(reinterpret_cast<char*>(staged.data()), kChunkFrames);
    staged.Staged(n * outFrameBytes);
    return n > 0;
  }
  const int64_t n = ReadFrames(reinterpret_cast<char*>(pcm.data()), kChunkFrames);
  const int64_t samples = n * srcChannels;
  for (int64_t i = 0; i < samples; ++i) floats[static_cast<size_t>(i)] = static_cast<float>(pcm[static_cast<size_t>(i)]) * kScale16;
  downmix[static_cast<size_t>(srcChannels)].Apply(floats.data(), n, reinterpret_cast<float*>(staged.data()));
  staged.Staged(n * outFrameBytes);
  return n > 0;
}

// Whole frames of Direct output go straight into the caller's buffer.
int64_t OggPlayer::Decoder::ReadDirect(uint8_t* out, int32_t bytes) {
  if (mode != Mode::Direct || bytes < outFrameBytes) return -1;
  return ReadFrames(reinterpret_cast<char*>(out), bytes / outFrameBytes) * outFrameBytes;
}

void OggPlayer::Decoder::UsePart(size_t k) {
  cur = k;
  srcChannels = parts[k].channels;
  mode = srcChannels > 2 ? Mode::Downmix : Mode::Direct;
  outFrameBytes = mode == Mode::Direct ? 2 * srcChannels : 2 * 4;
  totalFrames = parts[k].srcFrames;
  decodedFrames = 0;
  pastPart = false;
}

int OggPlayer::Decoder::SeekTo(size_t k, int64_t frame) {
  if (k >= parts.size() || frame < 0 || frame > parts[k].srcFrames) return OV_EINVAL;
  const int result = ov_pcm_seek(&vf, parts[k].srcStart + frame);
  if (result != 0) return result;
  UsePart(k);
  decodedFrames = frame;
  return 0;
}

// Back to the first frame, sample-exact, by seeking the decoder.
bool OggPlayer::Decoder::Rewind() {
  staged.Reset();
  return SeekTo(cur, 0) == 0;
}

// ---- OggPlayer ----

OggPlayer::OggPlayer() : d_(std::make_unique<Decoder>()) { Attach(*d_); }

OggPlayer::~OggPlayer() { DebugLog("~OggPlayer"); }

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
  uint8_t page[27 + 255 + 8] = {};
  stream->Seek(0);
  const int32_t got = stream->Read(page, sizeof page);
  if (got < 27 || std::memcmp(page, "OggS", 4) != 0) return {};
  const int32_t packet = 27 + page[26];
  if (got >= packet + 7 && page[packet] == 1 && std::memcmp(page + packet + 1, "vorbis", 6) == 0)
    return "Ogg Vorbis: damaged header";
  if (got >= packet + 8 && std::memcmp(page + packet, "OpusHead", 8) == 0) return {};  // the Opus loader's
  return "Ogg: neither Vorbis, Opus nor FLAC inside";
}

}  // namespace

// The links that play: every link up to the first one that cannot (too many channels, a rate
// or length libvorbisfile does not know), which ends the chain. Answers why when not even the
// first link plays.
std::string OggPlayer::TakeLinks(Decoder& d) {
  const long count = ov_streams(&d.vf);
  int64_t srcStart = 0;
  for (long i = 0; i < count; ++i) {
    const vorbis_info* info = ov_info(&d.vf, static_cast<int>(i));
    const int64_t frames = ov_pcm_total(&d.vf, static_cast<int>(i));
    std::string reason;
    if (!info) reason = "Ogg Vorbis: damaged header";
    else if (info->channels < 1 || info->channels > kMaxChannels) reason = "Ogg Vorbis: " + std::to_string(info->channels) + " channels";
    else if (info->rate <= 0 || info->rate > kMaxRateHz || frames < 0 || frames > kMaxLinkFrames) reason = "Ogg Vorbis: damaged stream";
    if (!reason.empty()) return d.links.empty() ? reason : std::string();
    Decoder::Link link;
    link.srcStart = srcStart;
    link.srcFrames = frames;
    link.rateHz = static_cast<int32_t>(info->rate);
    link.channels = info->channels;
    const bool sameFormat = !d.parts.empty() && d.parts.back().rateHz == link.rateHz && d.parts.back().channels == link.channels;
    if (!sameFormat && d.parts.size() == kMaxParts) break;
    if (!sameFormat) {
      Decoder::Part part;
      part.srcStart = srcStart;
      part.rateHz = link.rateHz;
      part.channels = link.channels;
      d.parts.push_back(part);
    }
    d.parts.back().srcFrames += frames;
    d.parts.back().lastLink = d.links.size();
    d.links.push_back(link);
    srcStart += frames;
  }
  return d.links.empty() ? "Ogg Vorbis: damaged stream" : std::string();
}

MvRef<OggPlayer> LoadOgg(IMvStream* stream, std::string* why) {
  if (!stream) return nullptr;
  DebugLog("OGG Loader...");
  MvRef<OggPlayer> player(new OggPlayer());
  OggPlayer::Decoder& d = *player->d_;
  stream->Seek(0);
  char magic[4] = {};
  d.cutAtLoad = stream->Read(magic, 4) == 4 && std::memcmp(magic, "OggS", 4) == 0 && OggEndsCut(*stream);
  stream->Seek(0);
  d.stream = stream;

  const ov_callbacks callbacks{&OggPlayer::Decoder::OnRead, &OggPlayer::Decoder::OnSeek, &OggPlayer::Decoder::OnClose,
                               &OggPlayer::Decoder::OnTell};
  const int opened = ov_open_callbacks(&d, &d.vf, nullptr, 0, callbacks);
  std::string reason = opened < 0 ? OpenRefusal(opened, stream) : std::string();
  if (opened >= 0) {
    d.open = true;
    reason = OggPlayer::TakeLinks(d);
  }
  if (!reason.empty() || opened < 0) {
    DebugLog("OGG decoder rejected");
    if (why && !reason.empty()) *why = reason;
    d.stream = nullptr;  // not ours: left open for the next loader
    player.reset();
    stream->Seek(0);
    return nullptr;
  }

  // Each part delivered in its own format: mono and stereo as decoded, more channels downmixed
  // to stereo float. Parts of another rate or channel count follow as a track follows another.
  int32_t widest = 0;
  for (const auto& l : d.links) widest = std::max(widest, l.channels);
  for (int c = 3; c <= kMaxChannels; ++c) d.downmix[static_cast<size_t>(c)] = Downmix::ForVorbisOrder(c);
  if (d.parts.size() > 1) {
    for (const auto& p : d.parts) player->parts_.Add(p.rateHz, p.channels > 2 ? 2 : p.channels, p.channels > 2 ? 32 : 16, p.srcFrames);
  }
  d.UsePart(0);
  player->sampleRate = d.parts[0].rateHz;
  player->channels = d.mode == OggPlayer::Decoder::Mode::Direct ? d.srcChannels : 2;
  player->bits = d.mode == OggPlayer::Decoder::Mode::Direct ? 16 : 32;
  size_t largestFrame = 0;
  for (const auto& p : d.parts) largestFrame = std::max<size_t>(largestFrame, p.channels > 2 ? 8 : 2 * static_cast<size_t>(p.channels));
  d.staged.Allocate(static_cast<size_t>(kChunkFrames) * largestFrame);
  d.pcm.assign(static_cast<size_t>(kChunkFrames * widest), 0);
  d.floats.assign(static_cast<size_t>(kChunkFrames * widest), 0.0f);
  // Opening a chained file can leave the decoder past a short first link; start it at the
  // first sample explicitly. (A failure here shows up as the end of the data.)
  d.SeekTo(0, 0);
  d.owner = player.get();
  player->Ready(d.totalFrames);
  DebugLog("OGG accepted! samples=", player->length.load());
  DebugLog("channels=", player->channels.load());
  DebugLog("freq=", player->sampleRate.load());
  // The first link's comments.
  if (const vorbis_comment* vc = ov_comment(&d.vf, 0)) {
    for (int i = 0; i < vc->comments; ++i)
      player->tags_.TakeComment(vc->user_comments[i], static_cast<size_t>(vc->comment_lengths[i]));
    player->tags_.Finish();
  }
  player->Own(stream);
  return player;
}

StoredFormat OggPlayer::Stored() const {
  StoredFormat f;
  f.container = "Ogg";
  f.codec = "Vorbis";
  f.channels = d_->srcChannels;
  f.sampleRateHz = sampleRate.load();
  if (d_->parts.size() > 1) {
    for (const auto& p : d_->parts) {
      f.partRatesHz.push_back(p.rateHz);
      f.partChannels.push_back(p.channels);
    }
  }
  return f;
}
