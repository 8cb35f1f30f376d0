#include "engine/mix/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/master_volume.h"
#include "engine/decoders/pcm_format.h"
#include "engine/core/raised_cosine.h"

namespace {

// Two doubles (left, right) in one register: the stereo path works on both sides at once.
// (GCC/Clang vector extensions; they lower to SSE2 on x86-64 and to NEON on ARM.)
using V2d = double __attribute__((vector_size(16)));
using V2l = int64_t __attribute__((vector_size(16)));
using V2f = float __attribute__((vector_size(8)));

// Sample readers of the format table. Get answers the value the interpolation works on; kScale
// maps full scale to 1.0 (1/32767 and 1/127, so +32767 and 255 give exactly 1.0). Pairs reads
// the stereo frames at p and p + one frame as (left, right) pairs.
struct Pcm8 {
  static constexpr int32_t kBytes = 1;
  static constexpr double kScale = 0.007874015748031496;  // 1/127
  static double Get(const uint8_t* p) { return static_cast<double>(*p) - 128.0; }
  static void Pairs(const uint8_t* p, V2d& a, V2d& b) {
    using V4b = uint8_t __attribute__((vector_size(4)));
    using V4i = int32_t __attribute__((vector_size(16)));
    V4b raw;
    std::memcpy(&raw, p, sizeof raw);
    const V4i wide = __builtin_convertvector(raw, V4i) - 128;
    a = V2d{static_cast<double>(wide[0]), static_cast<double>(wide[1])};
    b = V2d{static_cast<double>(wide[2]), static_cast<double>(wide[3])};
  }
};
struct Pcm16 {
  static constexpr int32_t kBytes = 2;
  static constexpr double kScale = 3.051850947599719e-05;  // 1/32767
  static double Get(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Pairs(const uint8_t* p, V2d& a, V2d& b) {
    using V4s = int16_t __attribute__((vector_size(8)));
    using V4i = int32_t __attribute__((vector_size(16)));
    V4s raw;
    std::memcpy(&raw, p, sizeof raw);
    const V4i wide = __builtin_convertvector(raw, V4i);
    a = V2d{static_cast<double>(wide[0]), static_cast<double>(wide[1])};
    b = V2d{static_cast<double>(wide[2]), static_cast<double>(wide[3])};
  }
};
struct Float32 {
  static constexpr int32_t kBytes = 4;
  static constexpr double kScale = 1.0;
  static double Get(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Pairs(const uint8_t* p, V2d& a, V2d& b) {
    V2f x;
    V2f y;
    std::memcpy(&x, p, sizeof x);
    std::memcpy(&y, p + sizeof x, sizeof y);
    a = __builtin_convertvector(x, V2d);
    b = __builtin_convertvector(y, V2d);
  }
};
// Formats without a row in the table: nothing is read or added, time still advances.
struct Unsupported {
  static constexpr int32_t kBytes = 0;
  static constexpr double kScale = 0.0;
  static double Get(const uint8_t*) { return 0.0; }
  static void Pairs(const uint8_t*, V2d& a, V2d& b) { a = b = V2d{0, 0}; }
};

// out[0..1] += value, added in double precision and stored back as floats.
inline void AddPairTo(float* out, V2d value) {
#if defined(__SSE2__)
  // One 8-byte load and store (the generic form compiles to two scalar loads here).
  const __m128 current = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)));
  const __m128d sum = _mm_add_pd(_mm_cvtps_pd(current), reinterpret_cast<__m128d>(value));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(sum)));
#else
  V2f current;
  std::memcpy(&current, out, sizeof current);
  const V2f sum = __builtin_convertvector(__builtin_convertvector(current, V2d) + value, V2f);
  std::memcpy(out, &sum, sizeof sum);
#endif
}

inline V2d Abs(V2d v) { return reinterpret_cast<V2d>(reinterpret_cast<V2l>(v) & V2l{INT64_MAX, INT64_MAX}); }
inline V2d Max(V2d a, V2d b) { return a > b ? a : b; }

constexpr auto kRelaxed = std::memory_order_relaxed;

// What the per-frame loop reads for every output frame of a block, and the two things it moves
// on: the output position and the peaks of this channel's contribution.
struct BlockMix {
  const RaisedCosine::Entry* table;
  const uint8_t* data;  // the resampler's buffer
  double monoFactor;    // volume * format scale
  V2d factors;          // volume * gain * format scale, left and right
  double gainLeft;
  double gainRight;
  float* out;
  V2d peaks;
};

// The loop's helpers below run for every output frame: always inlined, so that the block's
// state stays in registers as it would in one function.

// Converts, interpolates and adds the output frame at read position `pos` (>= 0).
template <typename Format, int32_t Channels>
[[gnu::always_inline]] inline void MixFrame(BlockMix& m, double pos) {
  if constexpr (Channels > 0) {
    constexpr int32_t kFrame = Format::kBytes * Channels;
    constexpr double kSteps = RaisedCosine::kSteps;
    // One conversion gives the frame index (high bits) and the table entry (low bits):
    // pos * kSteps is exact, so this is w(pos - trunc(pos)) read from the table.
    const double xs = pos * kSteps;
    const auto x = static_cast<int64_t>(xs);
    const RaisedCosine::Entry& e = m.table[x & (RaisedCosine::kSteps - 1)];
    const double w = e.base + (xs - static_cast<double>(x)) * e.slope;
    const uint8_t* p = m.data + static_cast<size_t>(x >> RaisedCosine::kShift) * kFrame;
    if constexpr (Channels == 1) {
      const double a = Format::Get(p);
      const double sample = (a + w * (Format::Get(p + kFrame) - a)) * m.monoFactor;
      const V2d v = {sample * m.gainLeft, sample * m.gainRight};
      AddPairTo(m.out, v);
      m.peaks = Max(m.peaks, Abs(v));
    } else {
      V2d a;
      V2d b;
      Format::Pairs(p, a, b);
      const V2d v = (a + w * (b - a)) * m.factors;
      AddPairTo(m.out, v);
      m.peaks = Max(m.peaks, Abs(v));
    }
  }
  m.out += 2;
}

// The value one source frame adds at a whole-numbered read position (weight 0).
template <typename Format, int32_t Channels>
[[gnu::always_inline]] inline V2d WholeFrameValue(const BlockMix& m, const uint8_t* frame) {
  if constexpr (Channels == 1) {
    const double sample = Format::Get(frame) * m.monoFactor;
    return V2d{sample * m.gainLeft, sample * m.gainRight};
  } else {
    V2d a;
    V2d b;
    Format::Pairs(frame, a, b);
    return V2d(a * m.factors);
  }
}

// `n` output frames from the whole-numbered read position `pos` on, one source frame each: the
// weight is exactly 0 there, so each source frame passes through. (a + 0 * (b - a)) == a for
// every finite sample, so the result is the one MixFrame gives, bit for bit, without the table
// and the second frame.
template <typename Format, int32_t Channels>
[[gnu::always_inline]] inline void MixWholeRun(BlockMix& m, double pos, int32_t n) {
  if constexpr (Channels > 0) {
    constexpr int32_t kFrame = Format::kBytes * Channels;
    const uint8_t* p = m.data + static_cast<size_t>(pos) * kFrame;
    float* o = m.out;
    // Two peak accumulators, so that consecutive frames do not wait on each other's maximum.
    V2d pk0 = m.peaks;
    V2d pk1 = m.peaks;
    int32_t k = 0;
    for (; k + 2 <= n; k += 2, p += 2 * kFrame, o += 4) {
      const V2d v0 = WholeFrameValue<Format, Channels>(m, p);
      const V2d v1 = WholeFrameValue<Format, Channels>(m, p + kFrame);
      AddPairTo(o, v0);
      AddPairTo(o + 2, v1);
      pk0 = Max(pk0, Abs(v0));
      pk1 = Max(pk1, Abs(v1));
    }
    if (k < n) {
      const V2d v = WholeFrameValue<Format, Channels>(m, p);
      AddPairTo(o, v);
      pk0 = Max(pk0, Abs(v));
      o += 2;
    }
    m.out = o;
    m.peaks = Max(pk0, pk1);
  } else {
    m.out += 2 * static_cast<size_t>(n);
  }
}

}  // namespace

void Resampler::Init(int32_t outChannelCount, int32_t outBitCount, double outputRate) {
  outChannels = outChannelCount;
  outBits = outBitCount;
  outRate = outputRate;
  bufferBytes = std::max(0, outChannels * (outBits / 8) * 128);
  storage_ = std::make_unique<uint8_t[]>(static_cast<size_t>(bufferBytes) + kPadBytes);  // zeroed
  buffer = storage_.get();
  active = 0;
  carryBytes = 0;
  framesAvailable = 0;
  srcChannels = 0;
  srcBits = 0;
  srcRate = 0.0;
  readPosition = 0.0;
  out = nullptr;
  outFrames = 0;
  done = 0;
  controls.rate.store(1.0);
  controls.volume.store(1.0);
  controls.gainLeft.store(1.0);
  controls.gainRight.store(1.0);
  framesDone = 0;
  peakLeft = peakRight = 0.0;
  levelLeft.store(0.0);
  levelRight.store(0.0);
  controls.adjuster.store(0.0);
  decayCounter = 0;
  decayPeriod = 512;
  step = 0.0;
  endOfData = 0;
  drained = 0;
  fresh_ = true;
  RaisedCosine::Table();  // built here, on the application thread, not in the first mix
}

void Resampler::Free() {
  storage_.reset();
  buffer = nullptr;
  bufferBytes = 0;
}

int32_t Resampler::FrameBytes() const { return PcmFormat(srcChannels, srcBits, 0).FrameBytes(); }

int32_t Resampler::BufferFrames() const {
  const int32_t frameBytes = FrameBytes();
  return frameBytes > 0 ? bufferBytes / frameBytes : 0;
}

bool Resampler::CanPlay() const {
  return buffer != nullptr && BufferFrames() >= 2 && srcRate > 0.0 && std::isfinite(srcRate);
}

int32_t Resampler::FillBytes() const {
  const int32_t frameBytes = FrameBytes();
  if (frameBytes <= 0) return 0;
  const int32_t room = std::max(0, bufferBytes - carryBytes);
  return room / frameBytes * frameBytes;
}

void Resampler::SetSource(int32_t channels, int32_t bits, double sampleRate) {
  const bool sameFormat = channels == srcChannels && bits == srcBits;
  srcChannels = channels;
  srcBits = bits;
  srcRate = sampleRate;
  converting_ = false;
  continuesInto_ = false;
  if (sameFormat) return;
  // What is buffered was made in another format: it plays as silence of the new one, and the
  // kept counts are limited to what the buffer holds in the new frame size.
  if (buffer) std::memset(buffer, SilenceByte(), static_cast<size_t>(bufferBytes) + kPadBytes);
  const int32_t frameBytes = FrameBytes();
  const int32_t frames = BufferFrames();
  framesAvailable = std::clamp(framesAvailable, 0, frames);
  readPosition = std::clamp(readPosition, 0.0, static_cast<double>(std::max(0, framesAvailable - 1)));
  if (carryBytes > 0) carryBytes = frameBytes > 0 && frameBytes <= bufferBytes ? frameBytes : 0;
}

void Resampler::ClearFillArea() {
  if (buffer && carryBytes < bufferBytes) {
    std::memset(buffer + carryBytes, SilenceByte(), static_cast<size_t>(bufferBytes - carryBytes));
  }
}

void Resampler::SetPan(double pan) {
  if (pan == 0.0) {
    controls.gainLeft.store(1.0);
    controls.gainRight.store(1.0);
  } else if (pan < 0.0) {
    controls.gainLeft.store(1.0);
    controls.gainRight.store(1.0 - std::fabs(pan));
  } else {
    controls.gainLeft.store(1.0 - pan);
    controls.gainRight.store(1.0);
  }
}

void Resampler::Begin(float* output, int64_t byteCount) {
  out = output;
  done = 0;
  framesDone = 0;
  peakLeft = 0.0;
  peakRight = 0.0;
  const int64_t frameSize = static_cast<int64_t>(outBits / 8) * outChannels;
  const int64_t frames = frameSize > 0 ? byteCount / frameSize : 0;
  outFrames = static_cast<int32_t>(std::clamp<int64_t>(frames, 0, INT32_MAX));
}

int32_t Resampler::Run() {
  if (bufferBytes == 0) return 1;
  if (!endOfData && fresh_) {
    // The step is known before the first fill (an in-memory sound reads by its sign).
    step = ComputeStep(controls.adjuster.load(kRelaxed));
    return 1;
  }
  if (!endOfData && framesAvailable < readPosition) return 1;
  if (done == 1) return 0;
  return Process();
}

void Resampler::Refill(int32_t bytesDelivered) {
  const int32_t frameBytes = FrameBytes();
  if (frameBytes <= 0) {
    framesAvailable = 0;
    return;
  }
  fresh_ = false;
  const int32_t bytes = std::clamp(bytesDelivered, 0, std::max(0, bufferBytes - carryBytes));
  framesAvailable = std::min((bytes + carryBytes) / frameBytes, BufferFrames());
  if (step < 0.0) {
    readPosition = framesAvailable - 2;
  } else if (readPosition > framesAvailable) {
    readPosition = framesAvailable;  // only a step beyond a whole buffer gets here
  }
}

void Resampler::MarkEndOfData() {
  endOfData = 1;
  continuesInto_ = false;
  afterEndLeft_ = afterEndRight_ = 0.0f;
}

void Resampler::CancelEndOfData() {
  endOfData = 0;
  drained = 0;
  continuesInto_ = false;
  if (converter_) converter_->CancelTail();
}

std::unique_ptr<SoxrConverter> Resampler::SetConverter(std::unique_ptr<SoxrConverter> converter) {
  std::swap(converter_, converter);
  converting_ = false;
  continuesInto_ = false;
  return converter;
}

bool Resampler::NeedsConversion(double rate) const {
  return rate != outRate || controls.rate.load(kRelaxed) != 1.0 || controls.adjuster.load(kRelaxed) != 0.0;
}

void Resampler::SetNext(const Resampler& next) {
  continuesInto_ = converting_ && next.converter_ && next.srcRate == srcRate && NeedsConversion(next.srcRate);
}

void Resampler::Restart() {
  if (converter_) {
    // The source played to its end: if it plays again, it starts as a fresh source does.
    converter_->Rewind();
    converting_ = false;
  }
  continuesInto_ = false;
  if (buffer) std::memset(buffer, SilenceByte(), static_cast<size_t>(bufferBytes) + kPadBytes);
  carryBytes = 0;
  framesAvailable = 0;
  readPosition = 0.0;
  endOfData = 0;
  drained = 0;
  fresh_ = true;
}

void Resampler::FirstFrame(double* left, double* right) const {
  double l = 0.0;
  double r = 0.0;
  const int32_t frameBytes = FrameBytes();
  if (buffer && framesAvailable > 0 && frameBytes > 0 && frameBytes <= bufferBytes) {
    const uint8_t* p = buffer + carryBytes;
    if (srcBits == 16) {
      l = Pcm16::Get(p) * Pcm16::kScale;
      r = srcChannels == 2 ? Pcm16::Get(p + 2) * Pcm16::kScale : l;
    } else if (srcBits == 8) {
      l = Pcm8::Get(p) * Pcm8::kScale;
      r = srcChannels == 2 ? Pcm8::Get(p + 1) * Pcm8::kScale : l;
    } else if (srcBits == 32) {
      l = Float32::Get(p);
      r = srcChannels == 2 ? Float32::Get(p + 4) : l;
    }
    if (srcChannels != 1 && srcChannels != 2) l = r = 0.0;
  }
  *left = std::isfinite(l) ? l : 0.0;
  *right = std::isfinite(r) ? r : 0.0;
}

void Resampler::SetFrameAfterEnd(double left, double right) {
  const int32_t frameBytes = FrameBytes();
  if (!buffer || frameBytes <= 0 || framesAvailable < 0) return;
  const int64_t at = static_cast<int64_t>(framesAvailable) * frameBytes;
  if (at + frameBytes > bufferBytes + kPadBytes) return;
  uint8_t* p = buffer + at;
  afterEndLeft_ = static_cast<float>(left);
  afterEndRight_ = static_cast<float>(right);
  const double mono = (left + right) * 0.5;
  auto put16 = [](uint8_t* q, double v) {
    const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    std::memcpy(q, &s, sizeof s);
  };
  auto put8 = [](uint8_t* q, double v) { *q = static_cast<uint8_t>(std::lround(std::clamp(v, -1.0, 1.0) * 127.0) + 128); };
  auto putF = [](uint8_t* q, double v) {
    const auto f = static_cast<float>(v);
    std::memcpy(q, &f, sizeof f);
  };
  if (srcChannels == 1) {
    if (srcBits == 16) put16(p, mono);
    if (srcBits == 8) put8(p, mono);
    if (srcBits == 32) putF(p, mono);
  } else if (srcChannels == 2) {
    if (srcBits == 16) { put16(p, left); put16(p + 2, right); }
    if (srcBits == 8) { put8(p, left); put8(p + 1, right); }
    if (srcBits == 32) { putF(p, left); putF(p + 4, right); }
  }
}

void Resampler::TakeOverFrom(Resampler& next, double readPos) {
  std::swap(storage_, next.storage_);
  std::swap(buffer, next.buffer);
  std::swap(bufferBytes, next.bufferBytes);
  std::swap(carryBytes, next.carryBytes);
  std::swap(framesAvailable, next.framesAvailable);
  std::swap(srcChannels, next.srcChannels);
  std::swap(srcBits, next.srcBits);
  std::swap(srcRate, next.srcRate);
  std::swap(readPosition, next.readPosition);
  std::swap(endOfData, next.endOfData);
  std::swap(drained, next.drained);
  std::swap(fresh_, next.fresh_);
  // Carried on into this source: the converter stays; otherwise the next source's own (fresh,
  // or none) takes over, and this one goes back with the bundle.
  if (!continuesInto_) {
    std::swap(converter_, next.converter_);
    std::swap(converting_, next.converting_);
  }
  continuesInto_ = false;
  afterEndLeft_ = afterEndRight_ = 0.0f;
  // The converter starts on the source's first frame; only the interpolator takes a phase.
  readPosition = converting_ || (converter_ && NeedsConversion(srcRate)) ? 0.0 : std::max(0.0, readPos);
  done = 0;
}

Resampler::Snapshot Resampler::Save() const {
  Snapshot s;
  s.carryBytes = carryBytes;
  s.framesAvailable = framesAvailable;
  s.decayCounter = decayCounter;
  s.endOfData = endOfData;
  s.drained = drained;
  s.fresh = fresh_;
  s.readPosition = readPosition;
  s.step = step;
  s.adjuster = controls.adjuster.load(kRelaxed);
  s.levelLeft = levelLeft.load(kRelaxed);
  s.levelRight = levelRight.load(kRelaxed);
  return s;
}

void Resampler::Restore(const Snapshot& s) {
  carryBytes = s.carryBytes;
  framesAvailable = s.framesAvailable;
  decayCounter = s.decayCounter;
  endOfData = s.endOfData;
  drained = s.drained;
  fresh_ = s.fresh;
  readPosition = s.readPosition;
  step = s.step;
  controls.adjuster.store(s.adjuster, kRelaxed);
  levelLeft.store(s.levelLeft, kRelaxed);
  levelRight.store(s.levelRight, kRelaxed);
  // The converter cannot go back: it goes on from where it stands with the data played again
  // (what it had converted ahead is dropped).
  if (converter_) converter_->DropHeld();
}

double Resampler::ComputeStep(double adjust) const {
  const double ratio = srcRate / outRate;
  const double factor = active == 1 ? adjust + controls.rate.load(kRelaxed) : adjust;
  const double value = ratio * factor;
  return std::isfinite(value) ? value : 0.0;
}

double Resampler::Interpolate(double a, double b, double t) {
  const double w = RaisedCosine::WeightAny(t - std::trunc(t));
  return (1.0 - w) * a + w * b;
}

double Resampler::Interpolate8(double a, double b, double t) {
  const double w = RaisedCosine::WeightAny(t);
  return (1.0 - w) * (a - 128.0) + w * (b - 128.0);
}

namespace {

// `frames` source frames from `p` as stereo float at full scale 1.0 (a mono frame on both sides),
// as the interpolator scales them.
template <typename Format, int32_t Channels>
void ToStereoFloat(const uint8_t* p, int32_t frames, float* to) {
  constexpr int32_t kFrame = Format::kBytes * Channels;
  for (int32_t i = 0; i < frames; ++i, p += kFrame, to += 2) {
    if constexpr (Channels == 1) {
      to[0] = to[1] = static_cast<float>(Format::Get(p) * Format::kScale);
    } else if constexpr (Channels == 2) {
      to[0] = static_cast<float>(Format::Get(p) * Format::kScale);
      to[1] = static_cast<float>(Format::Get(p + Format::kBytes) * Format::kScale);
    } else {
      to[0] = to[1] = 0.0f;
    }
  }
}

void SourceToStereoFloat(int32_t bits, int32_t channels, const uint8_t* p, int32_t frames, float* to) {
  if (bits == 16 && channels == 2) return ToStereoFloat<Pcm16, 2>(p, frames, to);
  if (bits == 16 && channels == 1) return ToStereoFloat<Pcm16, 1>(p, frames, to);
  if (bits == 32 && channels == 2) return ToStereoFloat<Float32, 2>(p, frames, to);
  if (bits == 32 && channels == 1) return ToStereoFloat<Float32, 1>(p, frames, to);
  if (bits == 8 && channels == 2) return ToStereoFloat<Pcm8, 2>(p, frames, to);
  if (bits == 8 && channels == 1) return ToStereoFloat<Pcm8, 1>(p, frames, to);
  std::fill(to, to + 2 * static_cast<size_t>(frames), 0.0f);
}

}  // namespace

int32_t Resampler::Process() {
  step = ComputeStep(controls.adjuster.load(kRelaxed));
  if (converter_ && converter_->Takes(step) && (converting_ || NeedsConversion(srcRate))) {
    if (!converting_) {
      // From the next whole frame on (the interpolator may have stood between two).
      if (converter_->Engaged()) converter_->Rewind();
      readPosition = std::clamp(std::ceil(readPosition), 0.0, static_cast<double>(framesAvailable));
      converting_ = true;
      float first[2] = {0.0f, 0.0f};
      if (framesAvailable > 0) {
        const int32_t at = std::min(static_cast<int32_t>(readPosition), framesAvailable - 1);
        SourceToStereoFloat(srcBits, srcChannels, buffer + static_cast<size_t>(at) * FrameBytes(), 1, first);
      }
      converter_->SetStep(step);
      converter_->Prime(first[0], first[1]);
    }
    return LoopConverted();
  }
  if (converting_) {
    // A step the converter cannot take (backwards, standing, or beyond its range): the
    // interpolator plays it.
    converter_->DropHeld();
    converting_ = false;
  }
  if (srcBits == 16 && srcChannels == 2) return ProcessAs<Pcm16, 2>();
  if (srcBits == 16 && srcChannels == 1) return ProcessAs<Pcm16, 1>();
  if (srcBits == 32 && srcChannels == 2) return ProcessAs<Float32, 2>();
  if (srcBits == 32 && srcChannels == 1) return ProcessAs<Float32, 1>();
  if (srcBits == 8 && srcChannels == 2) return ProcessAs<Pcm8, 2>();
  if (srcBits == 8 && srcChannels == 1) return ProcessAs<Pcm8, 1>();
  return ProcessAs<Unsupported, 0>();
}

template <typename Format, int32_t Channels>
int32_t Resampler::ProcessAs() {
  const int32_t answer = endOfData ? Loop<Format, Channels, true>() : Loop<Format, Channels, false>();
  if (answer == 1) return 1;
  if (endOfData && (readPosition >= framesAvailable || readPosition < 0.0)) drained = 1;
  FinishBlock();
  return 0;
}

void Resampler::FinishBlock() {
  const double master = Mv_GetMasterVolume();
  peakLeft = std::min(peakLeft * master, 1.0);
  peakRight = std::min(peakRight * master, 1.0);
  const double ll = levelLeft.load(kRelaxed);
  levelLeft.store(peakLeft > ll ? peakLeft : ll + (peakLeft - ll) * 0.25, kRelaxed);
  const double lr = levelRight.load(kRelaxed);
  levelRight.store(peakRight > lr ? peakRight : lr + (peakRight - lr) * 0.25, kRelaxed);
  done = 1;
}

// Keeps the last delivered frame as frame 0 of the next fill and continues from the same place
// relative to it.
double Resampler::CarryLastFrame(double readPos) {
  const int32_t frameBytes = FrameBytes();
  const int32_t last = std::clamp(framesAvailable - 1, 0, BufferFrames() - 1);
  std::memmove(buffer, buffer + static_cast<size_t>(last) * frameBytes, static_cast<size_t>(frameBytes));
  carryBytes = frameBytes;
  return std::max(0.0, framesAvailable >= 1 ? readPos - last : readPos - std::trunc(readPos));
}

// The per-frame loop. Ending: the source has delivered its last data; play up to the last
// delivered frame and never ask for more.
template <typename Format, int32_t Channels, bool Ending>
int32_t Resampler::Loop() {
  // Everything the loop touches lives in locals; written back once at the end.
  const double vol = controls.volume.load(kRelaxed);
  const double gl = controls.gainLeft.load(kRelaxed);
  const double gr = controls.gainRight.load(kRelaxed);
  BlockMix mix{RaisedCosine::Table(),
               buffer,
               // Sample-to-output factors: volume, gain and format scale folded into one multiplication.
               vol * Format::kScale,
               {vol * gl * Format::kScale, vol * gr * Format::kScale},
               gl,
               gr,
               out,
               {peakLeft, peakRight}};
  const double available = framesAvailable;
  const double carryAt = available - 1.0;  // a forward read at or past this needs the next fill
  const int32_t total = outFrames;
  const int32_t period = decayPeriod;
  double adjust = controls.adjuster.load(kRelaxed);
  double st = step;
  double rp = readPosition;
  int32_t count = framesDone;
  int32_t counter = decayCounter;
  int32_t answer = 0;

  while (count < total && rp >= 0.0) {
    if constexpr (Ending) {
      if (rp >= available) break;  // every delivered frame has been played
    }
    // The adjuster decays once every period + 1 output frames, counted across blocks.
    if (counter == period) {
      adjust *= 0.9;
      counter = 0;
      st = ComputeStep(adjust);
    } else {
      ++counter;
    }
    if constexpr (!Ending) {
      if (st > 0.0) {
        // Forward: this frame and the following ones up to the next decay, with only the
        // end-of-buffer test per frame.
        const int32_t run = std::max(1, std::min(total - count, period - counter + 1));
        int32_t mixed = 0;
        bool needData = false;
        if (st == 1.0 && rp == std::trunc(rp)) {
          // Source and output rates equal: every read position stays whole-numbered. The run
          // ends where the loop below would end it: after `run` frames, or after the frame
          // from which one step reaches carryAt (both are whole numbers here).
          const double toCarry = std::max(1.0, carryAt - rp);
          needData = toCarry <= run;
          mixed = needData ? static_cast<int32_t>(toCarry) : run;
          MixWholeRun<Format, Channels>(mix, rp, mixed);
          rp += mixed;
        } else {
          while (mixed < run) {
            MixFrame<Format, Channels>(mix, rp);
            ++mixed;
            rp += st;
            if (rp >= carryAt) {
              needData = true;
              break;
            }
          }
        }
        count += mixed;
        counter += mixed - 1;
        if (needData) {
          rp = CarryLastFrame(rp);
          answer = 1;
          break;
        }
        continue;
      }
    }
    MixFrame<Format, Channels>(mix, rp);
    ++count;
    rp += st;
    if constexpr (!Ending) {
      if (st < 0.0 && rp < 1.0) {
        answer = 1;
        break;
      }
    }
  }

  readPosition = rp;
  step = st;
  controls.adjuster.store(adjust, kRelaxed);
  decayCounter = counter;
  framesDone = count;
  out = mix.out;
  if constexpr (Channels > 0) {
    peakLeft = mix.peaks[0];
    peakRight = mix.peaks[1];
  }
  return answer;
}


int32_t Resampler::LoopConverted() {
  SoxrConverter& c = *converter_;
  const double vol = controls.volume.load(kRelaxed);
  const double gl = controls.gainLeft.load(kRelaxed);
  const double gr = controls.gainRight.load(kRelaxed);
  const V2d factors = {vol * gl, vol * gr};
  const int32_t frameBytes = FrameBytes();
  double adjust = controls.adjuster.load(kRelaxed);
  c.SetStep(step);
  V2d peaks = {peakLeft, peakRight};
  // A fill that delivered nothing (a paused source moved by the adjuster) still moves time on by
  // one frame of the silence it left in the buffer, as the interpolator's path does.
  const int32_t available = endOfData ? framesAvailable : std::max(framesAvailable, 1);
  int32_t answer = 0;
  while (framesDone < outFrames) {
    if (c.Held() > 0) {
      const int32_t n = std::min(c.Held(), outFrames - framesDone);
      const float* from = c.HeldFrames();
      for (int32_t i = 0; i < n; ++i, from += 2, out += 2) {
        const V2d v = V2d{from[0], from[1]} * factors;
        AddPairTo(out, v);
        peaks = Max(peaks, Abs(v));
      }
      c.Consume(n);
      framesDone += n;
      // The adjuster decays once every period + 1 output frames, counted across blocks.
      decayCounter += n;
      bool decayed = false;
      while (decayCounter > decayPeriod) {
        adjust *= 0.9;
        decayCounter -= decayPeriod + 1;
        decayed = true;
      }
      if (decayed) {
        step = ComputeStep(adjust);
        c.SetStep(step);
      }
      continue;
    }
    const auto fed = static_cast<int32_t>(readPosition);
    if (fed < available) {
      const int32_t n = std::min(available - fed, c.ChunkFrames());
      SourceToStereoFloat(srcBits, srcChannels, buffer + static_cast<size_t>(fed) * frameBytes, n, c.Input());
      readPosition = fed + std::max(1, c.Feed(n));
      continue;
    }
    if (!endOfData) {
      // Every delivered frame is in the converter: the next fill starts at the buffer's start.
      carryBytes = 0;
      readPosition = 0.0;
      answer = 1;
      break;
    }
    if (continuesInto_) {
      // The next source's frames follow in the same conversion (after the join).
      drained = 1;
      break;
    }
    if (!c.TailStarted()) c.BeginTail(afterEndLeft_, afterEndRight_);
    if (c.TailDone()) {
      drained = 1;
      break;
    }
    c.FeedTail();
  }
  controls.adjuster.store(adjust, kRelaxed);
  peakLeft = peaks[0];
  peakRight = peaks[1];
  if (answer == 1) return 1;
  FinishBlock();
  return 0;
}
