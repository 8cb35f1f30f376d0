/*
 * Allocates zero-filled PCM buffers sized from frame count and format, and passes urls to one
 * replaceable loader that is copied under a mutex and called outside it.
 */
#include "platform/t_audio_sample.h"

#include <mutex>
#include <new>

int32_t TAudioSample::BytesPerFrame(int32_t format) {
  static constexpr int32_t kBytes[] = {0, 1, 2, 2, 2, 4, 4};
  return format >= 1 && format <= 6 ? kBytes[format] : 0;
}

int32_t TAudioSample::Channels(int32_t format) {
  if (format >= 1 && format <= 3) return 1;
  if (format >= 4 && format <= 6) return 2;
  return 0;
}

TAudioSamplePtr TAudioSample::Create(int64_t length, int32_t hertz, int32_t format) {
  const int32_t frameBytes = BytesPerFrame(format);
  // Dividing keeps the check free of overflow: format 5 takes 4 bytes a frame, so at most
  // 536870911 frames (2147483644 bytes) pass.
  if (frameBytes == 0 || length < 0 || length > kMaxBytes / frameBytes) return nullptr;
  try {
    auto sample = std::make_shared<TAudioSample>();
    // resize fills with zeros; samples is set only after it, because a resize moves the storage.
    sample->data_.resize(static_cast<size_t>(length * frameBytes));
    sample->samples = sample->data_.data();
    sample->length = length;
    sample->hertz = hertz;
    sample->format = format;
    return sample;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

TAudioSamplePtr CreateAudioSample(int64_t length, int32_t hertz, int32_t format) {
  return TAudioSample::Create(length, hertz, format);
}

namespace {

std::mutex& LoaderMutex() {
  static std::mutex m;
  return m;
}

TAudioSampleLoader& Loader() {
  static TAudioSampleLoader loader;
  return loader;
}

}  // namespace

void SetAudioSampleLoader(TAudioSampleLoader loader) {
  std::lock_guard<std::mutex> lock(LoaderMutex());
  Loader() = std::move(loader);
}

TAudioSamplePtr LoadAudioSample(const std::string& url) {
  TAudioSampleLoader loader;
  {
    std::lock_guard<std::mutex> lock(LoaderMutex());
    // Copied so that a loader that runs long, or replaces itself, does not hold the lock.
    loader = Loader();
  }
  return loader ? loader(url) : nullptr;
}
