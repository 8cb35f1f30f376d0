#include "engine/decoders/dumb_player.h"

#include <dumb.h>

#include <time.h>

#include <algorithm>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/decoders/cfile.h"
#include "engine/decoders/cmem.h"
#include "engine/core/debug_log.h"
#include "engine/decoders/dumb_resample_guard.h"
#include "engine/decoders/module_validator.h"

namespace {

// The complete readers run the whole song once to measure it (and keep a checkpoint every 30 s
// for seeking). A damaged or hostile module can make that run endless or very slow, and DUMB's
// run-through cannot be bounded: it installs its own loop and speed-zero callbacks and renders
// until the song ends. So the quick readers are used and the song is played through silently
// here, within bounds; its length is this run's. DUMB's own run-through, which keeps the
// checkpoints, is a second pass of the same cost: it runs only for a seek that needs it
// (DumbPlayer::Seek), not at every load.
// The bounds are work, not wall-clock time, so that a file is accepted or refused alike on an
// idle and a busy machine: song time, and the CPU time of this thread.
constexpr long kMaxSongUnits = 2L * 60 * 60 * 65536;  // two hours of song
constexpr int64_t kScanBudgetNs = 1'000'000'000;       // one second of this thread's CPU time
// Song time per step: grows while steps are cheap, shrinks when one is slow, so that the
// clock is looked at often enough without a call per tick.
constexpr long kMinChunk = 1024, kFirstChunk = 4096, kMaxChunk = 4 * 65536;
constexpr int64_t kCheapStepNs = 500'000;
constexpr int64_t kSlowStepNs = 5'000'000;

int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

enum class RunThroughResult { kEnded, kTooLong, kTooSlow };

// kEnded when the song reaches its end within the bounds, with its length in DUMB's units in
// *units: the length DUMB's own run-through measures (the same renderer, callbacks and silent
// render).
RunThroughResult RunThrough(DUH* module, long* units) {
  *units = 0;
  DUH_SIGRENDERER* scan = dumb_it_start_at_order(module, 0, 0);
  if (!scan) {
    // No playable order: the run-through measures nothing; starting the renderer will fail.
    return RunThroughResult::kEnded;
  }
  DUMB_IT_SIGRENDERER* it = duh_get_it_sigrenderer(scan);
  dumb_it_set_loop_callback(it, &dumb_it_callback_terminate, nullptr);
  dumb_it_set_xm_speed_zero_callback(it, &dumb_it_callback_terminate, nullptr);
  const int64_t start = ThreadCpuNs();
  int64_t before = start;
  long chunk = kFirstChunk;
  RunThroughResult result = RunThroughResult::kTooLong;
  for (long done = 0; done < kMaxSongUnits;) {
    const long step = std::min(chunk, kMaxSongUnits - done);
    const long got = duh_sigrenderer_generate_samples(scan, 0.0f, 1.0f, step, nullptr);
    done += got;
    if (got < step) {
      *units = done;
      result = RunThroughResult::kEnded;
      break;
    }
    const int64_t now = ThreadCpuNs();
    if (now - start > kScanBudgetNs) {
      result = RunThroughResult::kTooSlow;
      break;
    }
    if (now - before < kCheapStepNs) chunk = std::min(2 * chunk, kMaxChunk);
    if (now - before > kSlowStepNs) chunk = std::max(chunk / 2, kMinChunk);
    before = now;
  }
  duh_end_sigrenderer(scan);
  return result;
}

// DUMB's conversion of its mixing buffer to 16 bits (as duh_render does it): add 0x80 with
// the int wrapping around, shift right by 8, saturate.
void ConvertTo16(const sample_t* in, int16_t* out, long count) {
  long n = 0;
#if defined(__SSE2__)
  const __m128i half = _mm_set1_epi32(0x80);
  for (; n + 8 <= count; n += 8) {
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n)), half), 8);
    const __m128i b =
        _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n + 4)), half), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_packs_epi32(a, b));  // saturates
  }
#endif
  for (; n < count; ++n) {
    const auto v = static_cast<int32_t>(static_cast<uint32_t>(in[n]) + 0x80u) >> 8;
    out[n] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
  }
}

struct Reader {
  ModuleFormat format;
  DUH* (*read)(DUMBFILE*);
  const char* name;
};

// The order of the complete readers. Each is given only content that passes its format's
// check, so a module is never read by another format's reader (an S3M would otherwise be
// taken by the MOD reader as an old 15-sample module).
constexpr Reader kReaders[] = {
    {ModuleFormat::kIt, &dumb_read_it_quick, "IT"},
    {ModuleFormat::kXm, &dumb_read_xm_quick, "XM"},
    {ModuleFormat::kMod, &dumb_read_mod_quick, "MOD"},
    {ModuleFormat::kS3m, &dumb_read_s3m_quick, "S3M"},
};

}  // namespace

DumbPlayer::DumbPlayer() { dumb_register_stdfiles(); }

DumbPlayer::~DumbPlayer() {
  DebugLog("~DumbPlayer");
  // Counted process-wide: exact while one module plays at a time.
  const int64_t ended = DumbResampleGuard::VoicesEnded() - voicesEndedAtLoad_;
  if (ended > 0) DebugLog("Dumb voices ended out of range:", ended);
  position.store(0);
  stream_.reset();
  if (renderer_) duh_end_sigrenderer(renderer_);
  renderer_ = nullptr;
  EndRetired();
  if (mix_) destroy_sample_buffer(mix_);
  if (module_) unload_duh(module_);
  if (input_) dumbfile_close(input_);
}

MvRef<DumbPlayer> LoadDumb(IMvStream* stream, std::string* why, const DumbSongCheck& check) {
  DebugLog("Dumb Loader...");
  if (!stream) return nullptr;
  stream->Seek(0);
  MvRef<DumbPlayer> player(new DumbPlayer());
  std::string reason;

  DUH* module = nullptr;
  DUMBFILE* input = nullptr;
  const char* format = "";
  auto* file = stream->kind == kStreamFile ? dynamic_cast<cfile*>(stream) : nullptr;
  auto* memory = stream->kind == kStreamMemory ? dynamic_cast<cmem*>(stream) : nullptr;
  if (file) DebugLog("Dumb File Loader...");
  if (memory) DebugLog("Dumb Memory Loader...");
  if ((file && file->file()) || memory) {
    ModuleValidator validator(stream);
    for (const Reader& reader : kReaders) {
      if (!validator.Accepts(reader.format)) continue;
      // Without the guard a module could make DUMB's resampler loop for ever.
      if (!DumbResampleGuard::Active()) {
        DebugLog("Dumb rejected: resampler guard not in effect");
        reason = "tracker modules are disabled: the installed DUMB cannot be guarded";
        break;
      }
      stream->Seek(0);
      DUMBFILE* in = file ? dumbfile_open_stdfile(file->file())
                          : dumbfile_open_memory(reinterpret_cast<const char*>(memory->data()),
                                                 static_cast<long>(memory->Size()));
      if (!in) continue;
      module = reader.read(in);
      if (!module) {
        dumbfile_close(in);
        reason = "module: unreadable";
        continue;
      }
      input = in;
      format = reader.name;
      long units = 0;
      const RunThroughResult run = RunThrough(module, &units);
      if (run != RunThroughResult::kEnded) {
        reason = run == RunThroughResult::kTooLong ? "module: the song does not end within two hours"
                                                   : "module: too slow to play through";
      } else if (check && !check(static_cast<double>(units) / 65536.0)) {
        reason = "module: DUMB's song differs from libopenmpt's";
      }
      if (!reason.empty()) {
        unload_duh(module);
        module = nullptr;
      } else {
        duh_set_length(module, units);
      }
      break;
    }
    if (reason.empty() && validator.Refusal()) reason = std::string("module: ") + validator.Refusal();
  }

  DUH_SIGRENDERER* renderer = module ? duh_start_sigrenderer(module, 0, 2, 0) : nullptr;
  if (!renderer) {
    DebugLog("Dumb rejected");
    if (why && !reason.empty()) *why = reason;
    if (input) dumbfile_close(input);
    if (module) unload_duh(module);
    player.reset();
    stream->Seek(0);
    return nullptr;
  }

  player->module_ = module;
  player->format_ = format;
  if (const char* title = duh_get_tag(module, "TITLE")) {
    // Module titles are 8-bit text of no stated encoding: read as Latin-1, given as UTF-8.
    std::string utf8;
    for (const char* p = title; *p; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    player->tags_.Take("TITLE", utf8);
  }
  player->input_ = input;
  player->voicesEndedAtLoad_ = DumbResampleGuard::VoicesEnded();
  player->stream_.reset(stream);
  player->channels.store(2);
  player->sampleRate.store(44100);
  player->bits.store(16);
  player->seekable.store(1);
  player->status.store(0);
  player->loopMode.store(0);
  // The product is exact in double precision (the factor is 176400 / 65536).
  player->length.store(static_cast<int64_t>(static_cast<double>(duh_get_length(module)) * DumbPlayer::kBytesPerUnit));
  player->step_ = DumbPlayer::kStep;
  player->itData_ = duh_get_it_sigdata(module);
  // Room for a channel's requests, so that the audio thread allocates nothing.
  player->mix_ = allocate_sample_buffer(2, DumbPlayer::kMixFrames);
  player->mixFrames_ = player->mix_ ? DumbPlayer::kMixFrames : 0;
  player->Install(renderer);
  return player;
}

void DumbPlayer::Install(DUH_SIGRENDERER* renderer) {
  DUH_SIGRENDERER* previous = renderer_;
  renderer_ = renderer;
  itRenderer_ = duh_get_it_sigrenderer(renderer);
  dumb_it_set_loop_callback(itRenderer_, &DumbPlayer::LoopCallback, this);
  PublishPosition();
  if (!previous) return;
  if (rendering_ && retiredCount_ < static_cast<int>(std::size(retired_))) {
    retired_[retiredCount_++] = previous;  // still inside duh_render: end it afterwards
  } else {
    duh_end_sigrenderer(previous);
  }
}

void DumbPlayer::PublishPosition() {
  order_.store(itRenderer_ ? dumb_it_sr_get_current_order(itRenderer_) : 0);
  row_.store(itRenderer_ ? dumb_it_sr_get_current_row(itRenderer_) : 0);
}

void DumbPlayer::EndRetired() {
  for (int i = 0; i < retiredCount_; ++i) duh_end_sigrenderer(retired_[i]);
  retiredCount_ = 0;
}

int DumbPlayer::LoopCallback(void* data) {
  auto* self = static_cast<DumbPlayer*>(data);
  self->position.store(0);
  if (self->loopMode.load() != 0) return 0;  // DUMB goes on from the module's own loop point
  self->Seek(0, kUnitFrames);
  self->status.store(0);
  return 1;  // the render call in progress stops here
}

int32_t DumbPlayer::FillBuffer(uint8_t* buffer, int32_t bytes) {
  if (bytes <= 0 || !buffer || status.load() == 0 || !renderer_) return 0;
  const long frames = bytes / 4;
  if (frames == 0) return 0;
  // What duh_render does, with a mixing buffer kept from call to call instead of one allocated
  // and freed per call (a channel asks for 255 frames at a time).
  if (frames > mixFrames_) {
    if (mix_) destroy_sample_buffer(mix_);
    mix_ = allocate_sample_buffer(2, frames);
    mixFrames_ = mix_ ? frames : 0;
    if (!mix_) return 0;
  }
  dumb_silence(mix_[0], 2 * frames);
  rendering_ = true;
  const long rendered = std::clamp(duh_sigrenderer_generate_samples(renderer_, 1.0f, step_, frames, mix_), 0L, frames);
  rendering_ = false;
  EndRetired();
  PublishPosition();
  ConvertTo16(mix_[0], reinterpret_cast<int16_t*>(buffer), 2 * rendered);
  const int32_t delivered = static_cast<int32_t>(4 * rendered);
  position.fetch_add(delivered);
  return delivered;
}

int64_t DumbPlayer::Seek(int64_t target, int32_t unit) {
  if (!module_) return position.load();
  if (unit == kUnitOrder) {
    // An order beyond the list would make DUMB read before its order table.
    const int64_t orders = itData_ ? dumb_it_sd_get_n_orders(itData_) : 0;
    if (target < 0 || target > orders) return position.load();
    DUH_SIGRENDERER* renderer = dumb_it_start_at_order(module_, 2, static_cast<int>(target));
    if (!renderer) return position.load();
    Install(renderer);
    position.store(static_cast<int64_t>(static_cast<double>(duh_sigrenderer_get_position(renderer)) * step_));
    return position.load();
  }

  int64_t frames = 0;
  const long dumbPosition = DumbPositionOf(target, unit, &frames);
  if (dumbPosition < 0) return position.load();
  // DUMB starts a renderer at the last checkpoint before the position, or at the song's start
  // when it has none: before 30 s the two are the same work. Beyond, the checkpoints are built
  // once (a silent run through the song, which ended within the load's bounds) so that this and
  // every later seek plays at most 30 s of song. Never on the audio thread: its seeks (the loop
  // callback's, a gapless join's) go to the start.
  if (!checkpointsBuilt_.load() && itData_ && dumbPosition >= kCheckpointUnits) {
    dumb_it_build_checkpoints(itData_);
    checkpointsBuilt_.store(true);
  }
  DUH_SIGRENDERER* renderer = duh_start_sigrenderer(module_, 0, 2, dumbPosition);
  if (!renderer) return position.load();
  Install(renderer);
  position.store(Pcm().FramesToBytes(frames));
  return position.load();
}

long DumbPlayer::DumbPositionOf(int64_t target, int32_t unit, int64_t* framesOut) const {
  int64_t frames;
  switch (unit) {
    case kUnitBytes:
    case kUnitFrames: frames = Pcm().SeekTargetToFrame(target, unit); break;
    case kUnitMilliseconds: frames = Pcm().MillisecondsToFrames(target); break;
    default: return -1;
  }
  // DUMB reaches a position by playing up to it, around the song as often as needed: keep the
  // target within the song, so that a seek never runs longer than the song itself.
  frames = std::clamp<int64_t>(frames, 0, Pcm().BytesToUnit(length.load(), kUnitFrames));
  if (framesOut) *framesOut = frames;
  return static_cast<long>(static_cast<double>(frames) * static_cast<double>(step_));
}

bool DumbPlayer::SeekIsSlow(int64_t target, int32_t unit) const {
  return itData_ && !checkpointsBuilt_.load() && DumbPositionOf(target, unit) >= kCheckpointUnits;
}

int64_t DumbPlayer::GetLength(int32_t unit) {
  if (unit == kUnitOrder) return itData_ ? dumb_it_sd_get_n_orders(itData_) : 0;
  return IMvMusic::GetLength(unit);
}

StoredFormat DumbPlayer::Stored() const {
  StoredFormat f;
  f.codec = format_;
  // A module stores no PCM: its channels and rate are those it is rendered at, and no bit depth.
  f.channels = 2;
  f.sampleRateHz = 44100;
  return f;
}

int64_t DumbPlayer::GetPosition(int32_t unit) {
  if (unit == kUnitRow) return row_.load();
  if (unit == kUnitOrder) return order_.load();
  return IMvMusic::GetPosition(unit);
}
