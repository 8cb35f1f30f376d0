#include "engine/decoders/openmpt_player.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/core/debug_log.h"
#include "engine/decoders/cmem.h"

namespace {

constexpr int32_t kFrameBytes = 4;  // 16-bit stereo
// A song longer than this (or one libopenmpt cannot measure) is refused: its length in frames
// would not be trustworthy, and seeking in it would mean simulating days of song.
constexpr double kMaxSongSeconds = 24.0 * 60 * 60;
// A seek goes back from the row libopenmpt chose at most this often before settling for it.
constexpr int kMaxSeekSteps = 24;
// Reads in a row that bring nothing before a looping source gives up (libopenmpt answers one
// empty read at the wrap; a song without a playable loop answers nothing at all).
constexpr int kMaxEmptyReads = 4;

// libopenmpt's log, during loading and playback, goes to the engine's diagnostic lines.
void LogToEngine(const char* message, void*) {
  if (message) DebugLog("OpenMpt:", message);
}

// Errors are stored (for the refusal reason) and written to the diagnostic lines here, never
// to stderr.
int StoreError(int error, void*) {
  const char* text = openmpt_error_string(error);
  DebugLog("OpenMpt error:", text ? text : "unknown");
  openmpt_free_string(text);
  return OPENMPT_ERROR_FUNC_RESULT_STORE;
}

// Frees a string libopenmpt allocated and answers it as a std::string.
std::string Take(const char* text) {
  std::string s = text ? text : "";
  openmpt_free_string(text);
  return s;
}

// The whole content of the stream: a memory stream's block as it is, any other stream read
// into `copy`. Null when the stream is empty, too large or cannot be read.
const uint8_t* Content(IMvStream* stream, int64_t size, std::vector<uint8_t>& copy) {
  if (stream->kind == kStreamMemory) {
    if (auto* memory = dynamic_cast<cmem*>(stream)) return memory->data();
  }
  copy.resize(static_cast<size_t>(size));
  stream->Seek(0);
  for (int64_t done = 0; done < size;) {
    const auto want = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 20));
    const int32_t got = stream->Read(copy.data() + done, want);
    if (got <= 0) return nullptr;
    done += got;
  }
  return copy.data();
}

// Null when the content may be a module, else why it is not one.
const char* Probe(const uint8_t* data, int64_t size) {
  const size_t head = std::min<size_t>(static_cast<size_t>(size), openmpt_probe_file_header_get_recommended_size());
  const int result = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, data, head,
                                               static_cast<uint64_t>(size), &LogToEngine, nullptr, &StoreError,
                                               nullptr, nullptr, nullptr);
  switch (result) {
    case OPENMPT_PROBE_FILE_HEADER_RESULT_FAILURE: return "not a module format libopenmpt knows";
    case OPENMPT_PROBE_FILE_HEADER_RESULT_ERROR: return "libopenmpt could not probe the header";
    default: return nullptr;  // success, or a header that only the full load can tell
  }
}

}  // namespace

OpenMptPlayer::OpenMptPlayer() : scratch_(2 * kScratchFrames) {}

OpenMptPlayer::~OpenMptPlayer() {
  DebugLog("~OpenMptPlayer");
  position.store(0);
  if (module_) openmpt_module_destroy(module_);
  module_ = nullptr;
  stream_.reset();
}

void OpenMptModuleDeleter::operator()(openmpt_module* module) const {
  if (module) openmpt_module_destroy(module);
}

OpenMptModulePtr ReadOpenMptModule(IMvStream* stream, std::string* why) {
  if (!stream) return nullptr;
  bool recognised = false;  // the header probe took it for a module
  const auto refuse = [&](const std::string& text) -> OpenMptModulePtr {
    DebugLog("OpenMpt rejected:", text);
    if (why && recognised) *why = "module: " + text;
    stream->Seek(0);
    return nullptr;
  };
  const int64_t size = stream->Size();
  if (size <= 0) return refuse("empty file");
  if (size > OpenMptPlayer::kMaxFileBytes) return refuse("larger than 256 MiB");
  std::vector<uint8_t> copy;
  const uint8_t* data = Content(stream, size, copy);
  if (!data) return refuse("cannot read the file");
  if (const char* notModule = Probe(data, size)) return refuse(notModule);
  recognised = true;

  // Set before loading, so that they hold from the first row on.
  const openmpt_module_initial_ctl ctls[] = {
      {"play.at_end", "continue"}, {"seek.sync_samples", "1"}, {"dither", "0"}, {nullptr, nullptr}};
  int error = OPENMPT_ERROR_OK;
  const char* message = nullptr;
  OpenMptModulePtr module(openmpt_module_create_from_memory2(data, static_cast<size_t>(size), &LogToEngine, nullptr,
                                                             &StoreError, nullptr, &error, &message, ctls));
  const std::string text = Take(message);
  if (!module) return refuse(text.empty() ? "libopenmpt could not load it" : text);
  // The loader's error function stays with the module: playback errors are logged, not kept.
  // A module of several songs (orders after an end marker, parts no jump reaches) plays them
  // all, one after the other; its length is their sum.
  if (openmpt_module_get_num_subsongs(module.get()) > 1) openmpt_module_select_subsong(module.get(), -1);
  // libopenmpt measured the song while loading: asking for its duration costs nothing.
  const double seconds = openmpt_module_get_duration_seconds(module.get());
  const int32_t orders = openmpt_module_get_num_orders(module.get());
  if (!(seconds > 0.0 && seconds <= kMaxSongSeconds) || orders <= 0)
    return refuse(orders <= 0 ? "no orders to play" : "no measurable length");
  stream->Seek(0);
  return module;
}

int32_t OpenMptSubsongs(const openmpt_module* module) {
  return module ? openmpt_module_get_num_subsongs(const_cast<openmpt_module*>(module)) : 0;
}

double OpenMptSongSeconds(const openmpt_module* module) {
  return module ? openmpt_module_get_duration_seconds(const_cast<openmpt_module*>(module)) : 0.0;
}

MvRef<OpenMptPlayer> LoadOpenMpt(IMvStream* stream, std::string* why) {
  DebugLog("OpenMpt Loader...");
  if (!stream) return nullptr;
  return PlayOpenMptModule(ReadOpenMptModule(stream, why), stream);
}

MvRef<OpenMptPlayer> PlayOpenMptModule(OpenMptModulePtr module, IMvStream* stream) {
  if (!module || !stream) return nullptr;
  const double seconds = openmpt_module_get_duration_seconds(module.get());
  const int32_t orders = openmpt_module_get_num_orders(module.get());
  DebugLog("OpenMpt type:", Take(openmpt_module_get_metadata(module.get(), "type_long")));

  MvRef<OpenMptPlayer> player(new OpenMptPlayer());
  // Each song's length and name, for display; then back to playing them all.
  const int32_t subsongs = openmpt_module_get_num_subsongs(module.get());
  if (subsongs > 1) {
    for (int32_t i = 0; i < subsongs; ++i) {
      openmpt_module_select_subsong(module.get(), i);
      player->subsongs_.push_back({Take(openmpt_module_get_subsong_name(module.get(), i)),
                                   std::llround(openmpt_module_get_duration_seconds(module.get()) * 1000.0)});
    }
    openmpt_module_select_subsong(module.get(), -1);
  }
  // The first read sets libopenmpt's mixing rate; until then it times rows at a rate of its
  // own, and a seek would report positions that playback does not reach.
  openmpt_module_read_interleaved_stereo(module.get(), OpenMptPlayer::kSampleRateHz, 0, player->scratch_.data());
  player->module_ = module.release();
  player->stream_.reset(stream);
  player->orders_ = orders;
  player->type_ = Take(openmpt_module_get_metadata(player->module_, "type"));
  player->tags_.Take("TITLE", Take(openmpt_module_get_metadata(player->module_, "title")));
  player->tags_.Take("ARTIST", Take(openmpt_module_get_metadata(player->module_, "artist")));
  player->channels.store(2);
  player->sampleRate.store(OpenMptPlayer::kSampleRateHz);
  player->bits.store(16);
  player->seekable.store(1);
  player->status.store(0);
  player->loopMode.store(0);
  player->length.store(std::llround(seconds * OpenMptPlayer::kSampleRateHz) * kFrameBytes);
  player->position.store(0);
  player->Publish();
  return player;
}

StoredFormat OpenMptPlayer::Stored() const {
  StoredFormat f;
  f.codec = type_;
  for (char& c : f.codec) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A module stores no PCM: its channels and rate are those it is rendered at, and no bit depth.
  f.channels = 2;
  f.bits = 0;
  f.sampleRateHz = kSampleRateHz;
  f.subsongs = subsongs_;
  return f;
}

std::string OpenMptExtensions() {
  std::string list = Take(openmpt_get_supported_extensions());
  std::replace(list.begin(), list.end(), ';', ',');
  return list;
}

size_t OpenMptPlayer::Read(uint8_t* out, size_t frames) {
  if (reinterpret_cast<uintptr_t>(out) % alignof(int16_t) == 0)
    return openmpt_module_read_interleaved_stereo(module_, kSampleRateHz, frames, reinterpret_cast<int16_t*>(out));
  size_t done = 0;
  while (done < frames) {
    const size_t want = std::min(frames - done, kScratchFrames);
    const size_t got = openmpt_module_read_interleaved_stereo(module_, kSampleRateHz, want, scratch_.data());
    std::memcpy(out + done * kFrameBytes, scratch_.data(), got * kFrameBytes);
    done += got;
    if (got < want) break;
  }
  return done;
}

void OpenMptPlayer::Publish() {
  const int32_t order = openmpt_module_get_current_order(module_);
  order_.store(order);
  row_.store(openmpt_module_get_current_row(module_));
  patternRows_.store(openmpt_module_get_pattern_num_rows(module_, openmpt_module_get_order_pattern(module_, order)));
}

int32_t OpenMptPlayer::FillBuffer(uint8_t* buffer, int32_t bytes) {
  if (bytes <= 0 || !buffer || status.load() == 0 || !module_) return 0;
  if (rewound_) position.store(0);
  rewound_ = false;
  const size_t frames = static_cast<size_t>(bytes / kFrameBytes);
  size_t done = 0;
  int emptyReads = 0;
  while (done < frames) {
    const size_t want = frames - done;
    const size_t got = Read(buffer + done * kFrameBytes, want);
    done += got;
    position.fetch_add(static_cast<int64_t>(got) * kFrameBytes);
    if (got == want) break;
    // The song ended within this read.
    if (loopMode.load() == 0) {
      // Ended; played again, it starts from the top.
      openmpt_module_set_position_seconds(module_, 0.0);
      status.store(0);
      position.store(0);
      break;
    }
    emptyReads = got == 0 ? emptyReads + 1 : 0;
    if (emptyReads >= kMaxEmptyReads) {
      status.store(0);  // the loop brings nothing to play
      break;
    }
    position.store(0);  // libopenmpt goes on from the song's loop point
  }
  Publish();
  return static_cast<int32_t>(done * kFrameBytes);
}

int64_t OpenMptPlayer::BytesAt(double seconds) const {
  return std::llround(std::max(seconds, 0.0) * kSampleRateHz) * kFrameBytes;
}

int64_t OpenMptPlayer::SeekToFrame(int64_t frame) {
  const double target = static_cast<double>(frame) / kSampleRateHz;
  // libopenmpt goes to the first row that starts at or after the time asked for: step back
  // until the row found starts at or before the target, further each time.
  double reached = openmpt_module_set_position_seconds(module_, target);
  double back = std::max(reached - target, 0.001);
  for (int i = 0; i < kMaxSeekSteps && BytesAt(reached) > frame * kFrameBytes; ++i, back *= 2) {
    reached = openmpt_module_set_position_seconds(module_, std::max(target - back, 0.0));
  }
  int64_t bytes = BytesAt(reached);
  // Render the frames between the row's start and the target, and drop them.
  while (bytes < frame * kFrameBytes) {
    const auto want = static_cast<size_t>(std::min<int64_t>(frame - bytes / kFrameBytes, kScratchFrames));
    const size_t got = openmpt_module_read_interleaved_stereo(module_, kSampleRateHz, want, scratch_.data());
    bytes += static_cast<int64_t>(got) * kFrameBytes;
    if (got < want) break;  // the song ended first
  }
  return bytes;
}

int64_t OpenMptPlayer::Seek(int64_t target, int32_t unit) {
  if (!module_) return position.load();
  rewound_ = false;
  if (unit == kUnitOrder || unit == kUnitRow) {
    const int32_t order = unit == kUnitOrder ? static_cast<int32_t>(std::clamp<int64_t>(target, -1, orders_))
                                             : order_.load();
    const int32_t row = unit == kUnitRow ? static_cast<int32_t>(std::clamp<int64_t>(target, -1, INT32_MAX)) : 0;
    const int32_t pattern = order >= 0 && order < orders_ ? openmpt_module_get_order_pattern(module_, order) : -1;
    // An order that holds no pattern ("+++" or the end marker) cannot be played.
    if (pattern < 0 || row < 0 || row >= openmpt_module_get_pattern_num_rows(module_, pattern)) return position.load();
    position.store(BytesAt(openmpt_module_set_position_order_row(module_, order, row)));
    Publish();
    return position.load();
  }

  int64_t frame;
  if (unit == kUnitMilliseconds) {
    frame = Pcm().MillisecondsToFrames(target);
  } else if (unit == kUnitBytes || unit == kUnitFrames) {
    frame = Pcm().SeekTargetToFrame(target, unit);
  } else {
    return position.load();
  }
  if (frame >= GetLength(kUnitFrames)) {
    // At the end: nothing is left to play, and playing again starts from the top (libopenmpt
    // itself would go on from the song's loop point).
    openmpt_module_set_position_seconds(module_, 0.0);
    status.store(0);
    position.store(length.load());
    rewound_ = true;
  } else {
    position.store(SeekToFrame(std::max<int64_t>(frame, 0)));
  }
  Publish();
  return position.load();
}

int64_t OpenMptPlayer::GetLength(int32_t unit) {
  if (unit == kUnitOrder) return orders_;
  if (unit == kUnitRow) return patternRows_.load();
  return IMvMusic::GetLength(unit);
}

int64_t OpenMptPlayer::GetPosition(int32_t unit) {
  if (unit == kUnitOrder) return order_.load();
  if (unit == kUnitRow) return row_.load();
  return IMvMusic::GetPosition(unit);
}
