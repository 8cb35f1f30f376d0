// SndfilePlayer: libsndfile over an IMvStream through its virtual I/O, one block at a time.
#include "engine/decoders/sndfile_player.h"

#include <sndfile.h>

#include <algorithm>
#include <string>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"

namespace {

// Frames decoded per block (bounds the block and the scratch buffer).
constexpr sf_count_t kBlockFrames = 1024;
constexpr int kMaxChannels = 8;
constexpr int kMaxSampleRate = 384000;

// How libsndfile's samples are read and scaled.
enum class ReadAs : uint8_t { Short, Int24, Int32, Float };

// The containers this loader keeps; whatever else libsndfile reads (Ogg, FLAC, MP3, AU, ...)
// belongs to other loaders or is not a kind the player lists.
const char* ContainerName(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: return "WAV";
    case SF_FORMAT_RF64: return "RF64";
    case SF_FORMAT_W64: return "Wave64";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_CAF: return "CAF";
    default: return nullptr;
  }
}

// The container named by the first bytes, for the reason of a file libsndfile cannot open;
// null for content of any other kind.
const char* ContainerByMagic(IMvStream* stream) {
  uint8_t head[12] = {};
  stream->Seek(0);
  if (stream->Read(head, 12) < 12) return nullptr;
  const auto at = [&head](size_t offset, const char* tag) { return std::memcmp(head + offset, tag, 4) == 0; };
  const bool wave = at(8, "WAVE");
  if ((at(0, "RIFF") || at(0, "RIFX")) && wave) return "WAV";
  if ((at(0, "RF64") || at(0, "BW64")) && wave) return "RF64";
  if (at(0, "riff")) return "Wave64";  // the first bytes of its RIFF GUID
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "AIFF";
  if (at(0, "caff")) return "CAF";
  return nullptr;
}

struct Coding {
  const char* name;
  int storedBits;  // bits per stored sample (0: a coding without one)
  ReadAs readAs;
};

Coding CodecOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: return {"PCM", 8, ReadAs::Short};
    case SF_FORMAT_PCM_U8: return {"PCM", 8, ReadAs::Short};
    case SF_FORMAT_PCM_16: return {"PCM", 16, ReadAs::Short};
    case SF_FORMAT_PCM_24: return {"PCM", 24, ReadAs::Int24};
    case SF_FORMAT_PCM_32: return {"PCM", 32, ReadAs::Int32};
    case SF_FORMAT_FLOAT: return {"PCM float", 32, ReadAs::Float};
    case SF_FORMAT_DOUBLE: return {"PCM float", 64, ReadAs::Float};
    case SF_FORMAT_ULAW: return {"µ-law", 8, ReadAs::Short};
    case SF_FORMAT_ALAW: return {"A-law", 8, ReadAs::Short};
    case SF_FORMAT_IMA_ADPCM: return {"IMA ADPCM", 4, ReadAs::Short};
    case SF_FORMAT_MS_ADPCM: return {"MS ADPCM", 4, ReadAs::Short};
    case SF_FORMAT_GSM610: return {"GSM 6.10", 0, ReadAs::Short};
    case SF_FORMAT_G721_32: return {"G.721 ADPCM", 4, ReadAs::Short};
    default: return {"", 0, ReadAs::Short};  // libsndfile decodes it to 16 bits or less
  }
}

// ---- libsndfile's virtual I/O over the byte stream (user data: the IMvStream) ----

sf_count_t OnLength(void* user) { return static_cast<IMvStream*>(user)->Size(); }

sf_count_t OnSeek(sf_count_t offset, int whence, void* user) {
  const int32_t origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
  return static_cast<IMvStream*>(user)->SeekFrom(offset, origin);
}

sf_count_t OnRead(void* ptr, sf_count_t count, void* user) {
  auto* stream = static_cast<IMvStream*>(user);
  auto* out = static_cast<uint8_t*>(ptr);
  sf_count_t done = 0;
  while (done < count) {
    const auto want = static_cast<int32_t>(std::min<sf_count_t>(count - done, std::numeric_limits<int32_t>::max()));
    const int32_t got = stream->Read(out + done, want);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

sf_count_t OnWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t OnTell(void* user) {
  auto* stream = static_cast<IMvStream*>(user);
  const int64_t pos = stream->Pos();
  return pos < 0 ? stream->Size() : pos;  // Pos is -1 once the end has been read
}

SF_VIRTUAL_IO kVirtualIo = {&OnLength, &OnSeek, &OnRead, &OnWrite, &OnTell};

// The most frames one block of an ADPCM codec libsndfile reads can hold.
constexpr sf_count_t kMostBlockFrames = 8192;

// Whether libsndfile's log says the audio data chunk ("data", "SSND") states more bytes than
// the file holds ("data : 176400 (should be 105847)"): a cut file, whose frames libsndfile
// counts from what is there. The log is the only place libsndfile says so.
bool DataChunkCut(SNDFILE* file) {
  char log[4096] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  const std::string text(log);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t name = line.find_first_not_of(' ');
    if (name == std::string::npos || (line.compare(name, 4, "data") != 0 && line.compare(name, 4, "SSND") != 0)) continue;
    const size_t colon = line.find(" : ", name);
    const size_t should = line.find("(should be ", name);
    if (colon == std::string::npos || should == std::string::npos) continue;
    const long long stated = std::strtoll(line.c_str() + colon + 3, nullptr, 10);
    const long long there = std::strtoll(line.c_str() + should + 11, nullptr, 10);
    if (stated > there) return true;
  }
  return false;
}

}  // namespace

struct SndfilePlayer::Decoder final : StagedSource::Codec {
  SNDFILE* file = nullptr;
  SF_INFO info{};
  Coding codec{};
  const char* container = "";
  int srcChannels = 0;
  sf_count_t totalFrames = 0;
  sf_count_t decodedFrames = 0;  // stream frame just past the block's last

  bool floatOut = false;
  bool downmixOut = false;
  int32_t outFrameBytes = 0;
  Downmix downmix;
  StagedBlock block;
  // kBlockFrames x srcChannels each, for the paths that convert.
  std::vector<short> shorts;
  std::vector<int32_t> ints;
  std::vector<float> floats;

  ~Decoder() {
    if (file) sf_close(file);
  }

  std::string Accept();
  bool DecodeBlock() override;
  // The data ended before the length the file gave (cut short or changed while it plays), or
  // its header stated more audio data than the file holds (libsndfile then plays what is there).
  const char* Fault() const override {
    return decodedFrames < totalFrames || cutAtLoad ? kFaultEndedEarly : nullptr;
  }
  bool cutAtLoad = false;
  IMvStream* stream = nullptr;  // what libsndfile reads, to see where its bytes end
  bool blockCodec = false;      // ADPCM and the like: samples come a block at a time
  sf_count_t framesAfterEnd = 0;  // delivered since the stream's bytes ended
  bool Rewind() override { return SeekTo(0); }
  bool SeekTo(sf_count_t frame);
  StagedBlock& Block() override { return block; }
  int64_t TotalFrames() const override { return totalFrames; }
  int64_t DecodedFrames() const override { return decodedFrames; }
  bool MoveTo(int64_t frame) override { return SeekTo(frame); }
  void SkipToEnd(int64_t) override { decodedFrames = totalFrames; }
};

// Checks what libsndfile opened and sets up the delivered format; a non-empty answer refuses it.
std::string SndfilePlayer::Decoder::Accept() {
  srcChannels = info.channels;
  if (srcChannels < 1 || srcChannels > kMaxChannels) return std::to_string(srcChannels) + " channels";
  if (info.samplerate <= 0 || info.samplerate > kMaxSampleRate)
    return "sample rate of " + std::to_string(info.samplerate) + " Hz";
  if (info.frames <= 0) return "no audio frames";
  codec = CodecOf(info.format);
  totalFrames = info.frames;
  cutAtLoad = DataChunkCut(file);
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM: blockCodec = true; break;
    default: break;
  }
  floatOut = !(codec.readAs == ReadAs::Short && srcChannels <= 2);
  downmixOut = srcChannels > 2;
  outFrameBytes = std::min(srcChannels, 2) * (floatOut ? static_cast<int>(sizeof(float)) : static_cast<int>(sizeof(int16_t)));
  if (downmixOut) downmix = Downmix::ForWavOrder(srcChannels);
  const size_t samples = static_cast<size_t>(kBlockFrames) * static_cast<size_t>(srcChannels);
  if (codec.readAs == ReadAs::Int24 || codec.readAs == ReadAs::Int32) ints.assign(samples, 0);
  if (codec.readAs == ReadAs::Short && floatOut) shorts.assign(samples, 0);
  if (floatOut) floats.assign(samples, 0.0f);
  block.Allocate(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(outFrameBytes));
  return {};
}

bool SndfilePlayer::Decoder::DecodeBlock() {
  block.Clear();
  const sf_count_t want = std::min(kBlockFrames, totalFrames - decodedFrames);
  if (want <= 0) return false;
  sf_count_t got = 0;
  float* f = floats.data();
  switch (codec.readAs) {
    case ReadAs::Short:
      if (!floatOut) {
        got = sf_readf_short(file, reinterpret_cast<short*>(block.data()), want);
        break;
      }
      got = sf_readf_short(file, shorts.data(), want);
      for (size_t i = 0, n = static_cast<size_t>(std::max<sf_count_t>(got, 0)) * srcChannels; i < n; ++i)
        f[i] = static_cast<float>(shorts[i]) * (1.0f / 32767.0f);
      break;
    case ReadAs::Int24:
    case ReadAs::Int32: {
      got = sf_readf_int(file, ints.data(), want);
      const size_t n = static_cast<size_t>(got) * static_cast<size_t>(srcChannels);
      // libsndfile puts the sample in the top bits of the int.
      if (codec.readAs == ReadAs::Int24) {
        for (size_t i = 0; i < n; ++i) f[i] = static_cast<float>((ints[i] >> 8) * (1.0 / 8388607.0));
      } else {
        for (size_t i = 0; i < n; ++i) f[i] = static_cast<float>(ints[i] * (1.0 / 2147483647.0));
      }
      break;
    }
    case ReadAs::Float: {
      got = sf_readf_float(file, f, want);
      const size_t n = static_cast<size_t>(got) * static_cast<size_t>(srcChannels);
      for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(f[i])) f[i] = 0.0f;
      break;
    }
  }
  // A block codec whose file shrank while it played: libsndfile hands out its last block again
  // for every read past the new end (its length of the file was measured at the start).
  // Once the bytes have ended, at most the block libsndfile read last is still to come (an ADPCM
  // block holds at most kMostBlockFrames frames); more is that block again.
  if (got > 0 && blockCodec && stream && stream->Eof() != 0 && decodedFrames + got < totalFrames) {
    framesAfterEnd += got;
    if (framesAfterEnd > kMostBlockFrames) got = 0;
  }
  if (got <= 0) return false;
  if (floatOut) {
    auto* out = reinterpret_cast<float*>(block.data());
    if (downmixOut) downmix.Apply(f, got, out);
    else std::memcpy(out, f, static_cast<size_t>(got) * static_cast<size_t>(srcChannels) * sizeof(float));
  }
  decodedFrames += got;
  block.Staged(static_cast<int64_t>(got) * outFrameBytes);
  return true;
}

bool SndfilePlayer::Decoder::SeekTo(sf_count_t frame) {
  block.Reset();
  framesAfterEnd = 0;
  if (sf_seek(file, frame, SEEK_SET) != frame) return false;
  decodedFrames = frame;
  return true;
}

// ---- SndfilePlayer ----

SndfilePlayer::SndfilePlayer() : d_(std::make_unique<Decoder>()) { Attach(*d_); }

SndfilePlayer::~SndfilePlayer() { DebugLog("~SndfilePlayer"); }

StoredFormat SndfilePlayer::Stored() const {
  StoredFormat f;
  f.container = d_->container;
  f.codec = d_->codec.name;
  f.channels = d_->srcChannels;
  f.bits = d_->codec.storedBits;
  f.sampleRateHz = d_->info.samplerate;
  return f;
}

MvRef<SndfilePlayer> LoadSndfile(IMvStream* stream, std::string* why) {
  if (!stream) return nullptr;
  DebugLog("Sndfile Loader...");
  const char* magic = ContainerByMagic(stream);
  stream->Seek(0);
  MvRef<SndfilePlayer> player(new SndfilePlayer());
  SndfilePlayer::Decoder& d = *player->d_;
  std::string reason;
  // Only the containers played here go to libsndfile: it would open MPEG audio too, through a
  // libmpg123 of its own that prints its notes on stderr.
  d.stream = stream;
  d.file = magic ? sf_open_virtual(&kVirtualIo, SFM_READ, &d.info, stream) : nullptr;
  const char* container = d.file ? ContainerName(d.info.format) : nullptr;
  if (!d.file) {
    if (magic) reason = sf_strerror(nullptr);
  } else if (container) {
    reason = d.Accept();
    d.container = container;
  }
  // The first block is decoded now, so that a file whose data cannot be read is refused here.
  if (container && reason.empty() && !d.DecodeBlock()) reason = "no audio frames";
  if (!container || !reason.empty()) {
    const char* kind = container ? container : magic;
    DebugLog("Sndfile rejected:", reason.empty() ? "another kind of file" : reason);
    if (why && kind && !reason.empty()) *why = std::string(kind) + ": " + reason;
    player.reset();  // closes libsndfile's handle; the stream stays open for the next loader
    stream->Seek(0);
    return nullptr;
  }
  player->sampleRate = d.info.samplerate;
  player->channels = std::min(d.srcChannels, 2);
  player->bits = d.floatOut ? 32 : 16;
  player->Ready(d.totalFrames);
  // The text chunks libsndfile reads (LIST INFO, AIFF's NAME and AUTH, CAF's info).
  const auto text = [&d](int which) {
    const char* s = sf_get_string(d.file, which);
    return std::string(s ? s : "");
  };
  player->tags_.Take("TITLE", text(SF_STR_TITLE));
  player->tags_.Take("ARTIST", text(SF_STR_ARTIST));
  player->tags_.Take("ALBUM", text(SF_STR_ALBUM));
  player->tags_.Take("TRACKNUMBER", text(SF_STR_TRACKNUMBER));
  player->tags_.Finish();
  player->Own(stream);
  DebugLog("Sndfile accepted:", container);
  return player;
}
