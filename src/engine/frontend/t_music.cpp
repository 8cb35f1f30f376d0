#include "engine/frontend/t_music.h"

TMusic::~TMusic() {
  Music.reset();
  Bank.reset();
}

// Both run the decoder: under the source's gate, so that a channel mixing the same source
// leaves its block out meanwhile instead of running the decoder at the same time.
int32_t TMusic::FillBuffer(uint8_t* buffer, int32_t size) {
  if (!Music) return 0;
  SourceGate::Hold hold(Music->gate);
  return Music->FillBuffer(buffer, size);
}
int64_t TMusic::Seek(int64_t target, int32_t unit) {
  if (!Music) return 0;
  SourceGate::Hold hold(Music->gate);
  return Music->Seek(target, unit);
}
int32_t TMusic::IsSeekable() { return Music ? Music->IsSeekable() : 0; }
int64_t TMusic::GetLength(int32_t unit) { return Music ? Music->GetLength(unit) : 0; }
int32_t TMusic::GetStatus() { return Music ? Music->GetStatus() : 0; }
void TMusic::SetStatus(int32_t status) {
  if (Music) Music->SetStatus(status);
}
int64_t TMusic::GetPosition(int32_t unit) { return Music ? Music->GetPosition(unit) : 0; }
int32_t TMusic::GetChannels() { return Music ? Music->GetChannels() : 0; }
int32_t TMusic::GetBits() { return Music ? Music->GetBits() : 0; }
int32_t TMusic::GetSampleRate() { return Music ? Music->GetSampleRate() : 0; }
int32_t TMusic::GetLoopMode() { return Music ? Music->GetLoopMode() : 0; }
int32_t TMusic::SetLoopMode(int32_t mode) {
  if (Music) Music->SetLoopMode(mode);
  return 0;
}

StoredFormat TMusic::Stored() { return Music ? Music->Stored() : StoredFormat{}; }

int32_t TMusic::GetFormat() {
  const int32_t c = GetChannels();
  const int32_t b = GetBits();
  if (c == 2) return b == 8 ? 4 : 5;
  return b == 8 ? 1 : 2;
}
