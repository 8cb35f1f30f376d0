// FfmpegInput: a custom AVIOContext over IMvStream, FFmpeg's probe with a threshold, and the
// choice of the audio stream.
#include "engine/decoders/ffmpeg_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>
#include <string_view>

#include "engine/core/debug_log.h"

namespace {

constexpr int kIoBufferBytes = 32 * 1024;
// The least probe score taken: a container or stream header FFmpeg recognises by its magic
// (100), TTA (80), a run of ADTS AAC frames (51) or TAK's magic (50). Lower scores are
// guesses from a few bytes that look like a frame sync, which every kind of data can show.
constexpr int kMinProbeScore = AVPROBE_SCORE_EXTENSION;

// Demuxers this row never takes, whatever they score: the kinds earlier rows own (FLAC, MP3,
// WavPack: their refusal stands), tracker modules (the module rows come after this one),
// lists and manifests that name other files (HLS, DASH, concat), text and images.
bool Refused(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "flac",   "mp3",   "wv",        "libopenmpt", "libmodplug", "libgme", "hls",  "dash", "concat",
      "ffmetadata", "tty", "bin", "xbin", "adf", "idf", "image2", "image2pipe", "webm_dash_manifest",
      "sdp", "rtsp", "rtp", "lrc", "srt", "ass", "webvtt", "subviewer", "subviewer1", "jacosub", "microdvd",
      "mpl2", "mpsub", "pjs", "realtext", "sami", "stl", "vplayer", "scc", "aqtitle", "apng", "gif"};
  for (std::string_view n : kNames)
    if (name == n) return true;
  // Still images ("png_pipe", "jpeg_pipe", ...).
  return name.size() > 5 && name.substr(name.size() - 5) == "_pipe";
}

int OnRead(void* opaque, uint8_t* buffer, int size) {
  auto* stream = static_cast<IMvStream*>(opaque);
  const int32_t got = stream->Read(buffer, size);
  if (got < 0) return AVERROR(EIO);
  return got == 0 ? AVERROR_EOF : got;
}

int64_t OnSeek(void* opaque, int64_t offset, int whence) {
  auto* stream = static_cast<IMvStream*>(opaque);
  const int64_t size = stream->Size();
  if (whence & AVSEEK_SIZE) return size >= 0 ? size : AVERROR(ENOSYS);
  whence &= ~AVSEEK_FORCE;
  int64_t target = offset;
  if (whence == SEEK_CUR) {
    const int64_t pos = stream->Pos();
    target = (pos < 0 ? size : pos) + offset;
  } else if (whence == SEEK_END) {
    target = size + offset;
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  if (target < 0 || target > size) return AVERROR(EINVAL);
  return stream->Seek(target) == target ? target : AVERROR(EIO);
}

// Demuxers that would open other files or URLs (lists, references in a movie) get nothing.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

void QuietLog() {
  static std::once_flag once;
  // FFmpeg writes warnings about damaged input to stderr; the player reports in its own words.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

bool FfmpegInput::MayTake(const uint8_t* head, size_t size) {
  if (!head || size == 0) return false;
  QuietLog();
  // The probe reads past the end by up to the padding, which must be zero.
  const size_t bytes = std::min<size_t>(size, 1 << 20);
  std::vector<uint8_t> padded(bytes + AVPROBE_PADDING_SIZE, 0);
  std::memcpy(padded.data(), head, bytes);
  AVProbeData probe{};
  probe.filename = "";
  probe.buf = padded.data();
  probe.buf_size = static_cast<int>(bytes);
  int score = 0;
  const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
  return format && score >= kMinProbeScore && !Refused(format->name) && !(format->flags & AVFMT_NOFILE);
}

std::unique_ptr<FfmpegInput> FfmpegInput::Open(IMvStream* stream, std::string* why) {
  if (!stream) return nullptr;
  QuietLog();
  std::unique_ptr<FfmpegInput> input(new FfmpegInput());
  input->stream_ = stream;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (!buffer) return nullptr;
  input->io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, stream, &OnRead, nullptr, &OnSeek);
  if (!input->io_) {
    av_free(buffer);
    return nullptr;
  }
  const AVInputFormat* format = nullptr;
  const int score = av_probe_input_buffer2(input->io_, &format, "", nullptr, 0, 0);
  if (score < kMinProbeScore || !format || Refused(format->name) || (format->flags & AVFMT_NOFILE)) {
    DebugLog("FFmpeg probe:", score);
    return nullptr;
  }
  input->format_ = avformat_alloc_context();
  if (!input->format_) return nullptr;
  input->format_->pb = input->io_;
  input->format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  input->format_->io_open = &RefuseNestedOpen;
  const std::string demuxer = format->long_name ? format->long_name : format->name;
  if (avformat_open_input(&input->format_, "", format, nullptr) < 0) {  // frees the context
    if (why) *why = "FFmpeg: damaged " + demuxer + " header";
    return nullptr;
  }
  if (avformat_find_stream_info(input->format_, nullptr) < 0) {
    if (why) *why = "FFmpeg: damaged " + demuxer + " stream";
    return nullptr;
  }
  const AVCodec* decoder = nullptr;
  const int index = av_find_best_stream(input->format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (index == AVERROR_DECODER_NOT_FOUND) {
    if (why) *why = "FFmpeg: no decoder for its audio";
    return nullptr;
  }
  if (index < 0 || !decoder) {
    // Video alone, a picture, subtitles: not music, and nothing said, as for content of no
    // kind. A container whose streams are all of no known type lost its header.
    bool media = false;
    for (unsigned i = 0; i < input->format_->nb_streams; ++i) {
      const AVMediaType type = input->format_->streams[i]->codecpar->codec_type;
      media = media || type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_AUDIO;
    }
    if (!media && why) *why = "FFmpeg: damaged " + demuxer + " header";
    DebugLog("FFmpeg: no audio stream");
    return nullptr;
  }
  input->audioStream_ = index;
  input->decoder_ = decoder;
  return input;
}

FfmpegInput::~FfmpegInput() {
  if (format_) avformat_close_input(&format_);
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

const char* FfmpegInput::demuxer() const { return format_ && format_->iformat ? format_->iformat->name : ""; }
