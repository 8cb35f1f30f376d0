#include "engine/core/master_volume.h"

#include <atomic>

namespace {
// Written by the application thread, read by the audio callback thread.
std::atomic<double> g_masterVolume{1.0};
}  // namespace

void Mv_SetMasterVolume(double volume) { g_masterVolume.store(volume, std::memory_order_relaxed); }
double Mv_GetMasterVolume() { return g_masterVolume.load(std::memory_order_relaxed); }
