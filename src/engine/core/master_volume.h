// Engine-wide master gain applied by the output stage to every mixed sample and by the
// resampler to its level meters. No range: >1 amplifies before clipping, <0 inverts.
#pragma once

// Any thread; stored as one indivisible double.
void Mv_SetMasterVolume(double volume);
double Mv_GetMasterVolume();
