// One-time initialisation of the engine's modules, in a fixed order: the front end's
// registries, the output driver module, then the loaders of the format table's kinds, in the
// table's order (the order in which content is offered to them).
#pragma once

// Creates the loader list and the driver map and installs the platform's sample loader;
// later calls return at once.
void MvFrontendInit();
// Runs every module initialisation once, in order; later calls return at once.
void MvEngineInit();
// The front end and the format loaders only, without the output driver module: for commands
// that decode but never play, so that they do not probe the sound devices. Later calls, and
// a later MvEngineInit, keep the registration order.
void MvDecodingInit();

// The rate converter channels use from the next source cued on: "soxr" (libsoxr, the default)
// or "cosine" (the raised-cosine interpolator). False, and nothing changed, for another name.
// Any thread.
bool Mv_SetResampler(const char* name);
// The rate the mix runs at from the next source cued on (44100 unless an output runs at a
// file's own rate): what channels convert to. Any thread.
void Mv_SetMixRate(int rateHz);
