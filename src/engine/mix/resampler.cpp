#include "resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "master_volume.h"
#include "raised_cosine.h"

namespace {

// Sample readers of the format table. Get answers the value the interpolation works on; kScale
// maps full scale to 1.0 (1/32767 and 1/127, so +32767 and 255 give exactly 1.0).
struct Pcm8 {
  static constexpr int32_t kBytes = 1;
  static constexpr double kScale = 0.007874015748031496;  // 1/127
  static double Get(const uint8_t* p) { return static_cast<double>(*p) - 128.0; }
};
struct Pcm16 {
  static constexpr int32_t kBytes = 2;
  static constexpr double kScale = 3.051850947599719e-05;  // 1/32767
  static double Get(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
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
};
// Formats without a row in the table: nothing is read or added, time still advances.
struct Unsupported {
  static constexpr int32_t kBytes = 0;
  static constexpr double kScale = 0.0;
  static double Get(const uint8_t*) { return 0.0; }
};

// out += value, added in double precision and stored back as float.
inline void AddTo(float* out, double value) { *out = static_cast<float>(static_cast<double>(*out) + value); }

constexpr auto kRelaxed = std::memory_order_relaxed;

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
  rate.store(1.0);
  volume.store(1.0);
  gainLeft.store(1.0);
  gainRight.store(1.0);
  framesDone = 0;
  peakLeft = peakRight = 0.0;
  levelLeft.store(0.0);
  levelRight.store(0.0);
  adjuster.store(0.0);
  decayCounter = 0;
  decayPeriod = 512;
  step = 0.0;
  endOfData = 0;
  drained = 0;
  RaisedCosine::Table();  // built here, on the application thread, not in the first mix
}

void Resampler::Free() {
  storage_.reset();
  buffer = nullptr;
  bufferBytes = 0;
}

int32_t Resampler::FrameBytes() const {
  const int64_t bytes = static_cast<int64_t>(srcBits / 8) * srcChannels;
  return bytes > 0 && bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : 0;
}

int32_t Resampler::BufferFrames() const {
  const int32_t frameBytes = FrameBytes();
  return frameBytes > 0 ? bufferBytes / frameBytes : 0;
}

bool Resampler::CanPlay() const { return buffer != nullptr && BufferFrames() >= 2; }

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
    gainLeft.store(1.0);
    gainRight.store(1.0);
  } else if (pan < 0.0) {
    gainLeft.store(1.0);
    gainRight.store(1.0 - std::fabs(pan));
  } else {
    gainLeft.store(1.0 - pan);
    gainRight.store(1.0);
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
  const int32_t bytes = std::clamp(bytesDelivered, 0, std::max(0, bufferBytes - carryBytes));
  framesAvailable = std::min((bytes + carryBytes) / frameBytes, BufferFrames());
  if (step < 0.0) {
    readPosition = framesAvailable - 2;
  } else if (readPosition > framesAvailable) {
    readPosition = framesAvailable;  // only a step beyond a whole buffer gets here
  }
}

void Resampler::Restart() {
  if (buffer) std::memset(buffer, SilenceByte(), static_cast<size_t>(bufferBytes) + kPadBytes);
  carryBytes = 0;
  framesAvailable = 0;
  readPosition = 0.0;
  endOfData = 0;
  drained = 0;
}

double Resampler::ComputeStep(double adjust) const {
  const double ratio = srcRate / outRate;
  const double factor = active == 1 ? adjust + rate.load(kRelaxed) : adjust;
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

int32_t Resampler::Process() {
  step = ComputeStep(adjuster.load(kRelaxed));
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
  // Everything the loop touches lives in locals; written back once at the end.
  const double* const table = RaisedCosine::Table();
  const uint8_t* const data = buffer;
  const double vol = volume.load(kRelaxed);
  const double gl = gainLeft.load(kRelaxed);
  const double gr = gainRight.load(kRelaxed);
  const double available = framesAvailable;
  const bool ending = endOfData != 0;
  const int32_t total = outFrames;
  const int32_t period = decayPeriod;
  constexpr int32_t kFrame = Format::kBytes * Channels;
  double adjust = adjuster.load(kRelaxed);
  double st = step;
  double rp = readPosition;
  double pl = peakLeft;
  double pr = peakRight;
  int32_t count = framesDone;
  int32_t counter = decayCounter;
  float* o = out;
  int32_t answer = 0;

  while (count < total && rp >= 0.0) {
    if (ending && rp >= available) break;  // every delivered frame has been played
    const int32_t i = static_cast<int32_t>(rp);
    const double t = rp - i;
    if (counter == period) {
      adjust *= 0.9;
      counter = 0;
      st = ComputeStep(adjust);
    } else {
      ++counter;
    }
    if constexpr (Channels == 1) {
      const uint8_t* p = data + static_cast<size_t>(i) * kFrame;
      const double w = RaisedCosine::Weight(table, t);
      const double s = ((1.0 - w) * Format::Get(p) + w * Format::Get(p + kFrame)) * vol * Format::kScale;
      AddTo(o, s * gl);
      AddTo(o + 1, s * gr);
      pl = std::max(pl, std::fabs(s) * gl);
      pr = std::max(pr, std::fabs(s) * gr);
    } else if constexpr (Channels == 2) {
      const uint8_t* p = data + static_cast<size_t>(i) * kFrame;
      const double w = RaisedCosine::Weight(table, t);
      const double left =
          ((1.0 - w) * Format::Get(p) + w * Format::Get(p + kFrame)) * vol * gl * Format::kScale;
      const double right = ((1.0 - w) * Format::Get(p + Format::kBytes) + w * Format::Get(p + kFrame + Format::kBytes)) *
                           vol * gr * Format::kScale;
      AddTo(o, left);
      AddTo(o + 1, right);
      pl = std::max(pl, std::fabs(left));
      pr = std::max(pr, std::fabs(right));
    }
    ++count;
    o += 2;
    rp += st;
    if (ending) continue;
    if (st > 0.0) {
      if (rp + 1.0 >= available) {
        // Keep the last delivered frame as frame 0 of the next fill and continue from the same
        // place relative to it.
        const int32_t frameBytes = FrameBytes();
        const int32_t last = std::clamp(framesAvailable - 1, 0, BufferFrames() - 1);
        std::memmove(buffer, buffer + static_cast<size_t>(last) * frameBytes, static_cast<size_t>(frameBytes));
        carryBytes = frameBytes;
        rp = framesAvailable >= 1 ? rp - last : rp - std::trunc(rp);
        answer = 1;
        break;
      }
    } else if (st < 0.0 && rp < 1.0) {
      answer = 1;
      break;
    }
  }

  readPosition = rp;
  step = st;
  adjuster.store(adjust, kRelaxed);
  decayCounter = counter;
  framesDone = count;
  out = o;
  peakLeft = pl;
  peakRight = pr;
  if (answer == 1) return 1;

  if (ending && (rp >= available || rp < 0.0)) drained = 1;
  const double master = Mv_GetMasterVolume();
  peakLeft = std::min(peakLeft * master, 1.0);
  peakRight = std::min(peakRight * master, 1.0);
  const double ll = levelLeft.load(kRelaxed);
  levelLeft.store(peakLeft > ll ? peakLeft : ll + (peakLeft - ll) * 0.25, kRelaxed);
  const double lr = levelRight.load(kRelaxed);
  levelRight.store(peakRight > lr ? peakRight : lr + (peakRight - lr) * 0.25, kRelaxed);
  done = 1;
  return 0;
}
