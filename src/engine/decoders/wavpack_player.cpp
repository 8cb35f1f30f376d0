// WavPackPlayer: libwavpack's decoder over IMvStreams, one block at a time.
#include "engine/decoders/wavpack_player.h"

#include <wavpack/wavpack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/checksum_check.h"
#include "engine/decoders/downmix.h"
#include "engine/decoders/le_reader.h"

namespace {

// Frames unpacked per block (bounds the block and the scratch buffer).
constexpr uint32_t kBlockFrames = 2048;
constexpr int kMaxChannels = 8;
constexpr int kMaxSampleRate = 384000;

// One of libwavpack's inputs: the stream and the byte it may push back.
struct Input {
  IMvStream* stream = nullptr;
  int pushed = -1;  // a byte given back by push_back_byte, read again first
};

int32_t OnRead(void* id, void* data, int32_t count) {
  auto* in = static_cast<Input*>(id);
  auto* out = static_cast<uint8_t*>(data);
  if (count <= 0) return 0;
  int32_t done = 0;
  if (in->pushed >= 0) {
    out[done++] = static_cast<uint8_t>(in->pushed);
    in->pushed = -1;
  }
  while (done < count) {
    const int32_t got = in->stream->Read(out + done, count - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

int32_t OnWrite(void*, void*, int32_t) { return 0; }

int64_t OnGetPos(void* id) {
  auto* in = static_cast<Input*>(id);
  int64_t pos = in->stream->Pos();
  if (pos < 0) pos = in->stream->Size();  // Pos is -1 once the end has been read
  return pos - (in->pushed >= 0 ? 1 : 0);
}

int OnSetPosAbs(void* id, int64_t pos) {
  auto* in = static_cast<Input*>(id);
  in->pushed = -1;
  return pos >= 0 && in->stream->Seek(pos) == pos ? 0 : -1;
}

int OnSetPosRel(void* id, int64_t delta, int mode) {
  auto* in = static_cast<Input*>(id);
  if (mode == SEEK_CUR && in->pushed >= 0) --delta;
  in->pushed = -1;
  const int32_t origin = mode == SEEK_CUR ? 1 : mode == SEEK_END ? 2 : 0;
  return in->stream->SeekFrom(delta, origin) >= 0 ? 0 : -1;
}

int OnPushBack(void* id, int c) {
  static_cast<Input*>(id)->pushed = c & 0xFF;
  return c;
}

int64_t OnLength(void* id) { return static_cast<Input*>(id)->stream->Size(); }
int OnCanSeek(void*) { return 1; }
int OnTruncate(void*) { return -1; }
int OnClose(void*) { return 0; }  // the streams are the player's to close

WavpackStreamReader64 kReader = {&OnRead,   &OnWrite,     &OnGetPos,  &OnSetPosAbs, &OnSetPosRel,
                                 &OnPushBack, &OnLength, &OnCanSeek, &OnTruncate,  &OnClose};

}  // namespace

struct WavPackPlayer::Decoder final : StagedSource::Codec {
  WavpackContext* wpc = nullptr;
  Input main;
  Input correction;
  int mode = 0;  // WavpackGetMode
  int srcChannels = 0;
  int bytesPerSample = 0;
  int bitsPerSample = 0;
  uint32_t sampleRateHz = 0;
  int64_t totalFrames = 0;
  int64_t decodedFrames = 0;  // stream frame just past the block's last

  enum class Out : uint8_t { Unsigned8, Signed16, Float } out = Out::Signed16;
  bool downmixOut = false;
  int32_t outFrameBytes = 0;
  float scale = 0.0f;  // integers to float: 1 / (2^(8 * bytesPerSample - 1) - 1)
  Downmix downmix;
  StagedBlock block;
  std::vector<int32_t> samples;  // kBlockFrames x srcChannels, as libwavpack unpacks them
  std::vector<float> floats;     // the same as float, downmix path only
  // The MD5 of the samples decoded from the start, as libwavpack's tools hash them: each
  // sample in bytesPerSample little-endian bytes (8-bit ones unsigned), interleaved.
  ChecksumCheck check;
  uint8_t md5Bytes[4096];

  ~Decoder() {
    if (wpc) WavpackCloseFile(wpc);
  }

  std::string Accept();
  bool DecodeBlock() override;
  // The data ended before the length the file gave (cut short or changed while it plays), or
  // the correction file ran out (cut, or damaged) so that the rest would not be lossless.
  const char* Fault() const override {
    if (correctionLost) return kFaultDamaged;
    return decodedFrames < totalFrames ? kFaultEndedEarly : nullptr;
  }
  bool correctionLost = false;
  bool Rewind() override { return SeekTo(0); }
  // A failed seek leaves libwavpack unusable until the next good one (StagedSource then seeks
  // back to where playback was).
  bool SeekTo(int64_t frame);
  StagedBlock& Block() override { return block; }
  int64_t TotalFrames() const override { return totalFrames; }
  int64_t DecodedFrames() const override { return decodedFrames; }
  bool MoveTo(int64_t frame) override { return SeekTo(frame); }
  void SkipToEnd(int64_t frame) override {
    check.MovedTo(frame);  // what was skipped is not checked
    decodedFrames = totalFrames;
  }
  bool floatFile() const { return (mode & MODE_FLOAT) != 0; }
  void Hash(size_t samplesIn);
};

void WavPackPlayer::Decoder::Hash(size_t count) {
  const auto sampleBytes = static_cast<size_t>(bytesPerSample);
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (used + sampleBytes > sizeof md5Bytes) {
      check.Add(md5Bytes, used);
      used = 0;
    }
    const auto v = static_cast<uint32_t>(samples[i] + (sampleBytes == 1 && !floatFile() ? 128 : 0));
    for (size_t b = 0; b < sampleBytes; ++b) md5Bytes[used++] = static_cast<uint8_t>(v >> (8 * b));
  }
  check.Add(md5Bytes, used);
}

std::string WavPackPlayer::Decoder::Accept() {
  mode = WavpackGetMode(wpc);
  srcChannels = WavpackGetNumChannels(wpc);
  bytesPerSample = WavpackGetBytesPerSample(wpc);
  bitsPerSample = WavpackGetBitsPerSample(wpc);
  sampleRateHz = WavpackGetSampleRate(wpc);
  const int64_t total = WavpackGetNumSamples64(wpc);
  if (srcChannels < 1 || srcChannels > kMaxChannels) return std::to_string(srcChannels) + " channels";
  if (sampleRateHz == 0 || sampleRateHz > kMaxSampleRate) return "sample rate of " + std::to_string(sampleRateHz) + " Hz";
  if (bytesPerSample < 1 || bytesPerSample > 4 || (floatFile() && bytesPerSample != 4))
    return std::to_string(bytesPerSample) + "-byte samples";
  if (total == 0) return "no audio frames";
  // libwavpack learns a count the first block lacks from the last block of a seekable file;
  // still none means a damaged file, whose length nothing else would tell.
  if (total < 0) return "damaged block headers (no sample count)";
  totalFrames = total;
  downmixOut = srcChannels > 2;
  const int outChannels = std::min(srcChannels, 2);
  if (!downmixOut && !floatFile() && bytesPerSample == 1) out = Out::Unsigned8;
  else if (!downmixOut && !floatFile() && bytesPerSample == 2) out = Out::Signed16;
  else out = Out::Float;
  outFrameBytes = outChannels * (out == Out::Unsigned8 ? 1 : out == Out::Signed16 ? 2 : 4);
  scale = static_cast<float>(1.0 / (static_cast<double>(uint64_t{1} << (8 * bytesPerSample - 1)) - 1.0));
  if (downmixOut) {
    downmix = Downmix::ForWavOrder(srcChannels);
    floats.assign(static_cast<size_t>(kBlockFrames) * srcChannels, 0.0f);
  }
  samples.assign(static_cast<size_t>(kBlockFrames) * srcChannels, 0);
  block.Allocate(static_cast<size_t>(kBlockFrames) * outFrameBytes);
  return {};
}

bool WavPackPlayer::Decoder::DecodeBlock() {
  block.Clear();
  const int64_t left = totalFrames - decodedFrames;
  if (left <= 0) return false;
  const auto want = static_cast<uint32_t>(std::min<int64_t>(kBlockFrames, left));
  const bool corrected = correction.stream && (mode & MODE_WVC);
  const int64_t mainBefore = corrected ? OnGetPos(&main) : 0;
  const int64_t correctionBefore = corrected ? OnGetPos(&correction) : 0;
  const uint32_t got = WavpackUnpackSamples(wpc, samples.data(), want);
  if (got == 0) return false;
  // Played with its correction file, libwavpack reads a correction block with each block of the
  // file; a block read without one (the correction file has ended) decodes lossy, silently. A
  // file that plays as lossless is not played on as if it were.
  if (corrected && OnGetPos(&main) != mainBefore && OnGetPos(&correction) == correctionBefore &&
      correction.stream->Eof() != 0) {
    correctionLost = true;
    return false;
  }
  const size_t n = static_cast<size_t>(got) * srcChannels;
  const int32_t* in = samples.data();
  switch (out) {
    case Out::Unsigned8: {
      uint8_t* o = block.data();
      for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(in[i] + 128);
      break;
    }
    case Out::Signed16: {
      auto* o = reinterpret_cast<int16_t*>(block.data());
      for (size_t i = 0; i < n; ++i) o[i] = static_cast<int16_t>(in[i]);
      break;
    }
    case Out::Float: {
      float* o = downmixOut ? floats.data() : reinterpret_cast<float*>(block.data());
      if (floatFile()) {
        for (size_t i = 0; i < n; ++i) {
          float f;
          std::memcpy(&f, &in[i], sizeof f);
          o[i] = std::isfinite(f) ? f : 0.0f;
        }
      } else if (bytesPerSample == 4) {
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<float>(in[i] * (1.0 / 2147483647.0));
      } else {
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<float>(in[i]) * scale;
      }
      if (downmixOut) downmix.Apply(floats.data(), got, reinterpret_cast<float*>(block.data()));
      break;
    }
  }
  decodedFrames += got;
  block.Staged(static_cast<int64_t>(got) * outFrameBytes);
  if (check.running()) {
    Hash(n);
    if (decodedFrames == totalFrames) {
      // The digest is stored in the last block, which has now been read.
      Md5::Digest stored{};
      check.Finish(WavpackGetMD5Sum(wpc, stored.data()) ? &stored : nullptr);
    }
  }
  return true;
}

bool WavPackPlayer::Decoder::SeekTo(int64_t frame) {
  block.Reset();
  check.MovedTo(frame);
  if (!WavpackSeekSample64(wpc, frame)) return false;
  decodedFrames = frame;
  return true;
}

// ---- WavPackPlayer ----

WavPackPlayer::WavPackPlayer() : d_(std::make_unique<Decoder>()) { Attach(*d_); }

WavPackPlayer::~WavPackPlayer() { DebugLog("~WavPackPlayer"); }

bool WavPackPlayer::corrected() const { return (d_->mode & MODE_WVC) != 0; }

ChecksumVerdict WavPackPlayer::Verdict() const { return d_->check.verdict(); }

StoredFormat WavPackPlayer::Stored() const {
  StoredFormat f;
  const int mode = d_->mode;
  f.container = "WavPack";
  f.codec = !(mode & MODE_HYBRID) ? "WavPack" : (mode & MODE_WVC) ? "WavPack hybrid with correction" : "WavPack hybrid";
  f.channels = d_->srcChannels;
  f.bits = d_->floatFile() ? 32 : d_->bitsPerSample;
  f.sampleRateHz = static_cast<int32_t>(d_->sampleRateHz);
  return f;
}

MvRef<WavPackPlayer> LoadWavPack(IMvStream* stream, std::string* why, MvStreamPtr correction) {
  if (!stream) return nullptr;
  DebugLog("WavPack Loader...");
  uint8_t head[24] = {};
  stream->Seek(0);
  if (stream->Read(head, 24) != 24 || !LeReader(head).Matches("wvpk")) {
    DebugLog("WavPack rejected");
    stream->Seek(0);
    return nullptr;
  }
  stream->Seek(0);
  MvRef<WavPackPlayer> player(new WavPackPlayer());
  WavPackPlayer::Decoder& d = *player->d_;
  // Opens the file (with the correction file when one is given), reads its format and decodes
  // the first block, so that a file whose audio cannot be read is refused here. Empty, or why not.
  const auto open = [&d, stream](IMvStream* wvc) -> std::string {
    if (d.wpc) WavpackCloseFile(d.wpc);
    d.wpc = nullptr;
    d.decodedFrames = 0;
    // A lossless decode is checked against the stored MD5 (a hybrid file alone is lossy;
    // DSD's digest is of the DSD bits, not of the PCM made of them).
    d.check.Clear();
    d.main = {stream, -1};
    d.correction = {wvc, -1};
    stream->Seek(0);
    if (wvc) wvc->Seek(0);
    char error[80] = {};
    // DSD is decimated to PCM; floats come as stored (no normalising: they are already +-1).
    d.wpc = WavpackOpenFileInputEx64(&kReader, &d.main, wvc ? &d.correction : nullptr, error,
                                     OPEN_DSD_AS_PCM | OPEN_TAGS | (wvc ? OPEN_WVC : 0), 0);
    if (!d.wpc) return *error ? error : "cannot be read";
    std::string refusal = d.Accept();
    const int m = WavpackGetMode(d.wpc);
    if (refusal.empty() && (m & MODE_MD5) && (!(m & MODE_HYBRID) || (m & MODE_WVC)) &&
        !(WavpackGetQualifyMode(d.wpc) & QMODE_DSD_AUDIO))
      d.check.StartUnknown();
    if (refusal.empty() && !d.DecodeBlock()) refusal = "no audio frames";
    return refusal;
  };
  std::string reason = "no correction";
  if (correction) {
    reason = open(correction.get());
    // Not a hybrid file, or a correction file that belongs to another (its blocks fail their
    // checks): the .wv plays alone.
    if (reason.empty() && !(d.mode & MODE_WVC)) reason = "unused";
    // libwavpack checks a block when it has decoded all of it (and silences it when the check
    // fails): decode the first block whole, then start again.
    const int64_t firstBlockFrames = LeReader(head, 20).U32();
    while (reason.empty() && d.decodedFrames < firstBlockFrames && d.DecodeBlock()) {
    }
    if (reason.empty() && WavpackGetNumErrors(d.wpc) > 0) reason = "unused";
    if (reason.empty() && !(d.SeekTo(0) && d.DecodeBlock())) reason = "unused";
  }
  if (!reason.empty()) {
    reason = open(nullptr);
    correction.reset();  // after libwavpack let go of it
  }
  if (!reason.empty()) {
    DebugLog("WavPack rejected:", reason);
    if (why) *why = "WavPack: " + reason;
    player.reset();
    stream->Seek(0);
    return nullptr;
  }
  player->sampleRate = static_cast<int32_t>(d.sampleRateHz);
  player->channels = std::min(d.srcChannels, 2);
  player->bits = d.outFrameBytes / std::min(d.srcChannels, 2) * 8;
  player->Ready(d.totalFrames);
  player->Own(stream);
  player->correction_ = std::move(correction);
  // APEv2 items (libwavpack matches their keys in any case).
  const auto item = [&d](const char* key) {
    const int size = WavpackGetTagItem(d.wpc, key, nullptr, 0);
    if (size <= 0) return std::string();
    std::string value(static_cast<size_t>(size) + 1, '\0');
    WavpackGetTagItem(d.wpc, key, value.data(), size + 1);
    value.resize(std::strlen(value.c_str()));
    return value;
  };
  for (const char* key : {"Title", "Artist", "Album", "Track", "Disc", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                          "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"})
    player->tags_.Take(key, item(key));
  player->tags_.Finish();
  DebugLog(player->corrected() ? "WavPack accepted with its correction file" : "WavPack accepted");
  return player;
}
