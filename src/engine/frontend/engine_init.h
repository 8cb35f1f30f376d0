// One-time initialisation of the engine's modules, in a fixed order: the front end's
// registries, the output driver module, then the format loaders FLAC, WAV, Ogg Vorbis and
// tracker modules (the order in which content is offered to them).
#pragma once

// Creates the loader list and the driver map; later calls return at once.
void MvFrontendInit();
// Runs every module initialisation once, in order; later calls return at once.
void MvEngineInit();
