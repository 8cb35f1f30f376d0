/*
 * Keeps the verdict as a state machine. Start and StartUnknown open kChecking with a fresh MD5,
 * MovedTo restarts the check or drops it to kNotChecked, and Finish turns kChecking into kMatches
 * or kDiffers.
 */
#include "engine/decoders/checksum_check.h"

void ChecksumCheck::Start(const Md5::Digest& stored) {
  stored_ = stored;
  md5_.Reset();
  bool any = false;
  for (uint8_t b : stored) any = any || b != 0;
  // An all-zero digest is how an encoder says it stored none.
  verdict_ = any ? ChecksumVerdict::kChecking : ChecksumVerdict::kNone;
}

void ChecksumCheck::StartUnknown() {
  md5_.Reset();
  verdict_ = ChecksumVerdict::kChecking;
}

void ChecksumCheck::Finish(const Md5::Digest* stored) {
  if (!running()) return;
  if (!stored) {
    verdict_ = ChecksumVerdict::kNone;
    return;
  }
  stored_ = *stored;
  Finish();
}

void ChecksumCheck::MovedTo(int64_t frame) {
  const ChecksumVerdict v = verdict_.load();
  // A reached verdict or kNone stays as it is, so after kNotChecked a seek back to frame 0 starts
  // the check again.
  if (v != ChecksumVerdict::kChecking && v != ChecksumVerdict::kNotChecked) return;
  if (frame == 0) {
    md5_.Reset();
    verdict_ = ChecksumVerdict::kChecking;
  } else {
    verdict_ = ChecksumVerdict::kNotChecked;
  }
}

void ChecksumCheck::Finish() {
  if (!running()) return;
  verdict_ = md5_.Final() == stored_ ? ChecksumVerdict::kMatches : ChecksumVerdict::kDiffers;
}
