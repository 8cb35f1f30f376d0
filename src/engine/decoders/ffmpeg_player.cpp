// FfmpegPlayer: libavformat and libavcodec over an IMvStream.
#include "engine/decoders/ffmpeg_player.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/ffmpeg_tags.h"
#include "engine/decoders/downmix.h"
#include "engine/decoders/ffmpeg_input.h"

namespace {

constexpr int kMaxChannels = Downmix::kMaxChannels;  // the most the stereo downmix knows a layout for
constexpr int64_t kChunkFrames = 4096;                // converted per step; a frame may take several
// Undecodable packets or frames in a row before the data is taken as ended.
constexpr int kMaxErrorsInARow = 64;
// Decoded and dropped before a seek target by codecs whose output depends on earlier packets
// (overlapped transforms, predictors): several packets of any of them.
constexpr int64_t kPrerollFrames = 8192;
constexpr int32_t kMaxRateHz = 1536000;

// A packet's time stamp and the frame its decoded output starts at.
struct IndexEntry {
  int64_t pts;
  int64_t frame;
};

std::optional<Speaker> SpeakerOf(AVChannel channel) {
  switch (channel) {
    case AV_CHAN_FRONT_LEFT: return Speaker::FrontLeft;
    case AV_CHAN_FRONT_RIGHT: return Speaker::FrontRight;
    case AV_CHAN_FRONT_CENTER: return Speaker::FrontCenter;
    case AV_CHAN_LOW_FREQUENCY: return Speaker::Lfe;
    case AV_CHAN_BACK_LEFT: return Speaker::BackLeft;
    case AV_CHAN_BACK_RIGHT: return Speaker::BackRight;
    case AV_CHAN_BACK_CENTER: return Speaker::BackCenter;
    case AV_CHAN_SIDE_LEFT: return Speaker::SideLeft;
    case AV_CHAN_SIDE_RIGHT: return Speaker::SideRight;
    default: return std::nullopt;
  }
}

// The layout's speakers where each is one the downmix knows, else FFmpeg's default order for
// the count (which is WAV's).
Downmix DownmixFor(const AVChannelLayout& layout) {
  Speaker speakers[kMaxChannels];
  for (int i = 0; i < layout.nb_channels; ++i) {
    const std::optional<Speaker> s = SpeakerOf(av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(i)));
    if (!s) return Downmix::ForWavOrder(layout.nb_channels);
    speakers[i] = *s;
  }
  return Downmix::FromLayout(speakers, layout.nb_channels);
}

bool Supported(AVSampleFormat format) {
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: return true;
    default: return false;
  }
}

float Finite(double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; }

// iTunSMPB: " 00000000 PRIMING PADDING TOTAL ..." in hex; the total frames, 0 when it says none.
int64_t ItunesTotal(const AVFormatContext& format, const AVStream& stream) {
  const AVDictionaryEntry* e = av_dict_get(format.metadata, "iTunSMPB", nullptr, 0);
  if (!e) e = av_dict_get(stream.metadata, "iTunSMPB", nullptr, 0);
  unsigned zero = 0, priming = 0, padding = 0;
  unsigned long long total = 0;
  if (!e || std::sscanf(e->value, " %x %x %x %llx", &zero, &priming, &padding, &total) != 4) return 0;
  return total > 0 && total < (1ull << 40) ? static_cast<int64_t>(total) : 0;
}

}  // namespace

struct FfmpegPlayer::Decoder final : StagedSource::Codec {
  std::unique_ptr<FfmpegInput> input;
  AVFormatContext* format = nullptr;  // input's
  AVStream* stream = nullptr;
  int streamIndex = -1;
  AVCodecContext* codec = nullptr;
  // Made at load and reused: unreferencing gives their buffers back to libavcodec's pools.
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  // The decoded frames' format, from the first one; a frame that differs is damage.
  int sampleFormat = -1;
  int inChannels = 0;
  int32_t rate = 0;
  bool planar = false;
  int shift = 0;         // S32: right shift to the stored depth
  double intScale = 0;   // integers to float: 1 / (2^(bits-1) - 1)
  bool floatOut = false;
  int32_t outChannels = 0;
  int32_t outFrameBytes = 0;
  Downmix downmix;
  std::vector<float> scratch;  // kChunkFrames x inChannels, before the downmix

  int64_t totalFrames = 0;
  // Time stamps in 1 / rate units from the first frame's (MP4, TTA, ...): a frame's place is
  // its time stamp. Otherwise the index made by the measuring pass places frames.
  bool exactTimestamps = false;
  int64_t firstPts = AV_NOPTS_VALUE;
  // The stream's first packet, where a restart seeks to: it may be one whose output the
  // decoder drops (an MP4's encoder delay) but which primes it for the next.
  int64_t firstPacketTs = AV_NOPTS_VALUE;
  std::vector<IndexEntry> index;  // in decode order, time stamps increasing
  bool indexUsable = false;
  int64_t preroll = 0;

  // The current frame's samples [frameUsed, frameSamples) are not delivered; frameUsed is at
  // stream frame `cursor`.
  int frameUsed = 0;
  int frameSamples = 0;
  int64_t cursor = 0;
  bool draining = false;  // the demuxer ended; the decoder gives what it holds
  bool readFailed = false;
  bool sawDamage = false;

  StagedBlock staged;

  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    input.reset();
  }

  bool DecodeBlock() override;
  bool Rewind() override { return Restart(); }
  const char* Fault() const override {
    if (cursor >= totalFrames) return nullptr;
    return sawDamage && !readFailed ? kFaultDamaged : kFaultEndedEarly;
  }

  std::string Open();
  bool NextFrame();
  bool Matches(const AVFrame& f) const {
    return f.format == sampleFormat && f.ch_layout.nb_channels == inChannels && f.sample_rate == rate;
  }
  void Convert(int from, int64_t n, uint8_t* out);
  void DropFrame() {
    av_frame_unref(frame);
    frameUsed = frameSamples = 0;
  }
  std::optional<int64_t> FrameStart(const AVFrame& f) const;
  bool Restart();
  bool SeekNear(int64_t target);
  bool SeekTo(int64_t target);
  StagedBlock& Block() override { return staged; }
  int64_t TotalFrames() const override { return totalFrames; }
  int64_t DecodedFrames() const override { return cursor; }
  bool MoveTo(int64_t target) override {
    sawDamage = readFailed = false;
    return SeekTo(target);
  }
  void SkipToEnd(int64_t) override {
    sawDamage = readFailed = false;
    DropFrame();
    cursor = totalFrames;
  }
};

// ---- Decoding ----

// The next decoded frame into `frame`; false at the end of the data (or after too much damage).
bool FfmpegPlayer::Decoder::NextFrame() {
  DropFrame();
  int errors = 0;
  for (;;) {
    int r = avcodec_receive_frame(codec, frame);
    if (r == 0) {
      if (frame->nb_samples > 0 && Matches(*frame)) {
        frameSamples = frame->nb_samples;
        return true;
      }
      av_frame_unref(frame);
      sawDamage = true;
      if (++errors > kMaxErrorsInARow) return false;
      continue;
    }
    if (r == AVERROR_EOF) return false;
    if (r != AVERROR(EAGAIN)) {
      sawDamage = true;
      if (++errors > kMaxErrorsInARow) return false;
      continue;
    }
    if (draining) return false;
    r = av_read_frame(format, packet);
    if (r < 0) {
      if (r != AVERROR_EOF || (format->pb && format->pb->error < 0 && format->pb->error != AVERROR_EOF))
        readFailed = true;
      draining = true;
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    if (packet->stream_index == streamIndex) {
      if (packet->flags & AV_PKT_FLAG_CORRUPT) sawDamage = true;
      r = avcodec_send_packet(codec, packet);
      if (r < 0 && r != AVERROR(EAGAIN)) {
        sawDamage = true;
        if (++errors > kMaxErrorsInARow) {
          av_packet_unref(packet);
          return false;
        }
      }
    }
    av_packet_unref(packet);
  }
}

// n frames of the current frame from sample `from`, in the delivered format.
void FfmpegPlayer::Decoder::Convert(int from, int64_t n, uint8_t* out) {
  const int ch = inChannels;
  if (!floatOut) {  // 16-bit integers, mono or stereo
    auto* o = reinterpret_cast<int16_t*>(out);
    if (!planar) {
      std::memcpy(o, frame->data[0] + static_cast<size_t>(from) * ch * 2, static_cast<size_t>(n * ch) * 2);
      return;
    }
    for (int c = 0; c < ch; ++c) {
      const auto* p = reinterpret_cast<const int16_t*>(frame->extended_data[c]) + from;
      for (int64_t i = 0; i < n; ++i) o[i * ch + c] = p[i];
    }
    return;
  }
  float* f = ch <= 2 ? reinterpret_cast<float*>(out) : scratch.data();
  const AVSampleFormat packed = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(sampleFormat));
  for (int c = 0; c < ch; ++c) {
    // Sample i of channel c sits at base[i * step].
    const uint8_t* base = planar ? frame->extended_data[c] : frame->data[0];
    const int64_t step = planar ? 1 : ch;
    const int64_t first = planar ? from : static_cast<int64_t>(from) * ch + c;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t k = first + i * step;
      float v = 0;
      switch (packed) {
        case AV_SAMPLE_FMT_U8: v = static_cast<float>((base[k] - 128) * intScale); break;
        case AV_SAMPLE_FMT_S16: v = static_cast<float>(reinterpret_cast<const int16_t*>(base)[k] * intScale); break;
        case AV_SAMPLE_FMT_S32: v = static_cast<float>((reinterpret_cast<const int32_t*>(base)[k] >> shift) * intScale); break;
        case AV_SAMPLE_FMT_S64:
          v = static_cast<float>(static_cast<double>(reinterpret_cast<const int64_t*>(base)[k]) * intScale);
          break;
        case AV_SAMPLE_FMT_FLT: v = Finite(reinterpret_cast<const float*>(base)[k]); break;
        case AV_SAMPLE_FMT_DBL: v = Finite(reinterpret_cast<const double*>(base)[k]); break;
        default: break;
      }
      f[i * ch + c] = v;
    }
  }
  if (ch > 2) downmix.Apply(f, n, reinterpret_cast<float*>(out));
}

bool FfmpegPlayer::Decoder::DecodeBlock() {
  staged.Clear();
  while (cursor < totalFrames) {
    if (frameUsed < frameSamples) {
      const int64_t n = std::min<int64_t>({frameSamples - frameUsed, kChunkFrames, totalFrames - cursor});
      Convert(frameUsed, n, staged.data());
      frameUsed += static_cast<int>(n);
      cursor += n;
      staged.Staged(n * outFrameBytes);
      return true;
    }
    if (!NextFrame()) return false;
  }
  return false;
}

// ---- Seeking ----

std::optional<int64_t> FfmpegPlayer::Decoder::FrameStart(const AVFrame& f) const {
  const int64_t pts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
  if (pts == AV_NOPTS_VALUE) return std::nullopt;
  if (exactTimestamps) return pts - firstPts;
  if (!indexUsable) return std::nullopt;
  const auto it = std::lower_bound(index.begin(), index.end(), pts,
                                   [](const IndexEntry& e, int64_t p) { return e.pts < p; });
  if (it == index.end() || it->pts != pts) return std::nullopt;
  return it->frame;
}

// Back to frame 0, the decoder as fresh: the next frame is the straight decode's first.
bool FfmpegPlayer::Decoder::Restart() {
  staged.Reset();
  DropFrame();
  const int64_t start = firstPacketTs != AV_NOPTS_VALUE      ? firstPacketTs
                        : stream->start_time != AV_NOPTS_VALUE ? stream->start_time
                        : firstPts != AV_NOPTS_VALUE           ? firstPts
                                                               : 0;
  if (av_seek_frame(format, streamIndex, start, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(format, streamIndex, INT64_MIN, start, start, 0) < 0)
    return false;
  draining = false;
  cursor = 0;
  if (preroll == 0) {
    avcodec_flush_buffers(codec);  // lossless codecs keep nothing from one packet to the next
    return true;
  }
  // A flushed decoder of a lossy codec keeps some state (AAC's noise generator): the straight
  // decode again needs a fresh one.
  AVCodecContext* fresh = avcodec_alloc_context3(input->decoder());
  if (!fresh || avcodec_parameters_to_context(fresh, stream->codecpar) < 0) {
    avcodec_free_context(&fresh);
    return false;
  }
  fresh->thread_count = 1;
  fresh->pkt_timebase = stream->time_base;
  if (avcodec_open2(fresh, input->decoder(), nullptr) < 0) {
    avcodec_free_context(&fresh);
    return false;
  }
  avcodec_free_context(&codec);
  codec = fresh;
  return true;
}

// To a packet at or before `target` by time stamp; the frames' places are learned as they come.
bool FfmpegPlayer::Decoder::SeekNear(int64_t target) {
  int64_t ts = 0;
  if (exactTimestamps) {
    ts = firstPts + target;
  } else if (indexUsable) {
    auto it = std::upper_bound(index.begin(), index.end(), target,
                               [](int64_t t, const IndexEntry& e) { return t < e.frame; });
    if (it == index.begin()) return false;
    ts = std::prev(it)->pts;
  } else {
    return false;
  }
  staged.Reset();
  DropFrame();
  if (av_seek_frame(format, streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(codec);
  draining = false;
  return true;
}

// Leaves the current frame so that the next sample delivered is frame `target`.
bool FfmpegPlayer::Decoder::SeekTo(int64_t target) {
  const int64_t from = std::max<int64_t>(0, target - preroll);
  bool placed = from > 0 && SeekNear(from);
  if (!placed && !Restart()) return false;
  bool known = !placed;
  for (;;) {
    if (!NextFrame()) return false;
    if (!known) {
      const std::optional<int64_t> start = FrameStart(*frame);
      if (!start || *start > from) {  // landed after it, or nowhere known: decode from the top
        if (!Restart()) return false;
        known = true;
        continue;
      }
      cursor = *start;
      known = true;
    }
    if (cursor + frameSamples > target) {
      frameUsed = static_cast<int>(target - cursor);
      cursor = target;
      return true;
    }
    cursor += frameSamples;
  }
}

// ---- FfmpegPlayer ----

FfmpegPlayer::FfmpegPlayer() : d_(std::make_unique<Decoder>()) { Attach(*d_); }

FfmpegPlayer::~FfmpegPlayer() { DebugLog("~FfmpegPlayer"); }

StoredFormat FfmpegPlayer::Stored() const {
  const Decoder& d = *d_;
  StoredFormat s;
  const AVCodecParameters* par = d.stream->codecpar;
  const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
  s.codec = desc ? (desc->long_name ? desc->long_name : desc->name) : "unknown";
  if (d.format->iformat && d.format->iformat->long_name) s.codec += std::string(" in ") + d.format->iformat->long_name;
  s.channels = par->ch_layout.nb_channels;
  const bool lossless = desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && !(desc->props & AV_CODEC_PROP_LOSSY);
  s.bits = lossless ? (par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : d.codec->bits_per_raw_sample) : 0;
  s.sampleRateHz = par->sample_rate > 0 ? par->sample_rate : d.rate;
  return s;
}

MvRef<FfmpegPlayer> LoadFfmpeg(IMvStream* stream, std::string* why) {
  if (!stream) return nullptr;
  DebugLog("FFmpeg Loader...");
  stream->Seek(0);
  std::string reason;
  std::unique_ptr<FfmpegInput> input = FfmpegInput::Open(stream, &reason);
  if (!input) {
    DebugLog("FFmpeg rejected");
    if (why) *why = reason;
    stream->Seek(0);
    return nullptr;
  }
  MvRef<FfmpegPlayer> player(new FfmpegPlayer());
  FfmpegPlayer::Decoder& d = *player->d_;
  d.input = std::move(input);
  d.format = d.input->format();
  d.streamIndex = d.input->audioStream();
  d.stream = d.format->streams[d.streamIndex];
  reason = d.Open();
  if (!reason.empty()) {
    DebugLog("FFmpeg decoder rejected");
    if (why) *why = reason;
    player.reset();  // frees libavformat while the stream is still there
    stream->Seek(0);
    return nullptr;
  }
  player->sampleRate = d.rate;
  player->channels = d.outChannels;
  player->bits = d.floatOut ? 32 : 16;
  player->Ready(d.totalFrames);
  player->tags_ = FfmpegTags(*d.input);
  DebugLog("FFmpeg accepted! samples=", player->length.load());
  DebugLog("channels=", player->channels.load());
  DebugLog("freq=", player->sampleRate.load());
  player->Own(stream);
  return player;
}

// Sets the decoder up, reads the first frame and learns the length; a reason when the file
// cannot be played.
std::string FfmpegPlayer::Decoder::Open() {
  Decoder& d = *this;
  const AVCodec* decoder = d.input->decoder();
  const std::string name = decoder->name;
  d.codec = avcodec_alloc_context3(decoder);
  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (!d.codec || !d.packet || !d.frame) return "FFmpeg: out of memory";
  if (avcodec_parameters_to_context(d.codec, d.stream->codecpar) < 0) return "FFmpeg: damaged " + name + " parameters";
  d.codec->thread_count = 1;  // decoding runs on the audio thread, which waits for no other
  d.codec->pkt_timebase = d.stream->time_base;
  if (avcodec_open2(d.codec, decoder, nullptr) < 0) return "FFmpeg: cannot open the " + name + " decoder";

  // The first frame says what the decoder delivers (HE-AAC doubles the rate the container
  // states, parametric stereo makes a mono stream stereo).
  d.sampleFormat = -1;
  {
    // Matches() answers false until the format is known: take the first frame as it comes.
    int errors = 0;
    for (;;) {
      const int r = avcodec_receive_frame(d.codec, d.frame);
      if (r == 0 && d.frame->nb_samples > 0) break;
      if (r == 0) {
        av_frame_unref(d.frame);
        continue;
      }
      if (r == AVERROR_EOF || ++errors > 4 * kMaxErrorsInARow) return "FFmpeg: no " + name + " audio frames";
      if (r != AVERROR(EAGAIN)) continue;
      if (d.draining) return "FFmpeg: no " + name + " audio frames";
      const int got = av_read_frame(d.format, d.packet);
      if (got < 0) {
        d.draining = true;
        avcodec_send_packet(d.codec, nullptr);
        continue;
      }
      if (d.packet->stream_index == d.streamIndex) {
        if (d.firstPacketTs == AV_NOPTS_VALUE) d.firstPacketTs = d.packet->dts != AV_NOPTS_VALUE ? d.packet->dts : d.packet->pts;
        avcodec_send_packet(d.codec, d.packet);
      }
      av_packet_unref(d.packet);
    }
  }
  const AVFrame& f = *d.frame;
  d.sampleFormat = f.format;
  d.inChannels = f.ch_layout.nb_channels;
  d.rate = f.sample_rate;
  if (d.inChannels < 1 || d.inChannels > kMaxChannels) return "FFmpeg: " + std::to_string(d.inChannels) + " channels";
  if (d.rate <= 0 || d.rate > kMaxRateHz) return "FFmpeg: sample rate " + std::to_string(d.rate) + " Hz";
  const auto decoded = static_cast<AVSampleFormat>(f.format);
  if (!Supported(decoded)) return "FFmpeg: " + name + " decodes to unsupported samples";
  d.planar = av_sample_fmt_is_planar(decoded) != 0;
  const AVSampleFormat packed = av_get_packed_sample_fmt(decoded);
  d.floatOut = !(packed == AV_SAMPLE_FMT_S16 && d.inChannels <= 2);
  int bits = 0;
  switch (packed) {
    case AV_SAMPLE_FMT_U8: bits = 8; break;
    case AV_SAMPLE_FMT_S16: bits = 16; break;
    case AV_SAMPLE_FMT_S32: {
      const int raw = d.codec->bits_per_raw_sample;
      bits = raw > 16 && raw < 32 ? raw : 32;
      d.shift = 32 - bits;
      break;
    }
    case AV_SAMPLE_FMT_S64: bits = 64; break;
    default: break;
  }
  d.intScale = bits > 0 ? 1.0 / (std::ldexp(1.0, bits - 1) - 1.0) : 1.0;
  d.outChannels = std::min(d.inChannels, 2);
  d.outFrameBytes = d.outChannels * (d.floatOut ? 4 : 2);
  if (d.inChannels > 2) {
    d.downmix = DownmixFor(f.ch_layout);
    d.scratch.assign(static_cast<size_t>(kChunkFrames * d.inChannels), 0.0f);
  }
  d.staged.Allocate(static_cast<size_t>(kChunkFrames * d.outFrameBytes));
  d.frameSamples = f.nb_samples;

  const AVCodecDescriptor* desc = avcodec_descriptor_get(d.stream->codecpar->codec_id);
  const bool lossless = desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && !(desc->props & AV_CODEC_PROP_LOSSY);
  d.preroll = lossless ? 0 : std::max<int64_t>(kPrerollFrames, d.stream->codecpar->seek_preroll);

  // The length: the track's own where its time stamps count frames, else one measuring pass.
  d.firstPts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
  const AVRational tb = d.stream->time_base;
  d.exactTimestamps = tb.num == 1 && tb.den == d.rate && d.stream->duration > 0 && d.firstPts != AV_NOPTS_VALUE;
  if (d.exactTimestamps) {
    // iTunSMPB's count is exact where the track's length is in the movie's coarser time scale;
    // one far past the track's is not this file's.
    const int64_t itunes = d.stream->codecpar->codec_id == AV_CODEC_ID_AAC ? ItunesTotal(*d.format, *d.stream) : 0;
    d.totalFrames = itunes > 0 && itunes <= d.stream->duration + d.rate / 100 ? itunes : d.stream->duration;
  } else {
    bool increasing = true;
    int64_t frames = 0;
    do {
      const int64_t pts = d.frame->best_effort_timestamp != AV_NOPTS_VALUE ? d.frame->best_effort_timestamp
                                                                           : d.frame->pts;
      if (pts == AV_NOPTS_VALUE || (!d.index.empty() && pts <= d.index.back().pts)) increasing = false;
      else d.index.push_back({pts, frames});
      frames += d.frameSamples;
    } while (d.NextFrame());
    d.indexUsable = increasing;
    if (!increasing) d.index.clear();
    d.index.shrink_to_fit();
    d.totalFrames = frames;
    DebugLog("FFmpeg measured frames:", frames);
  }
  if (d.totalFrames <= 0) return "FFmpeg: no " + name + " audio frames";
  if (!d.Restart()) return "FFmpeg: cannot return to the start of the " + name + " stream";
  d.sawDamage = d.readFailed = false;
  return {};
}
