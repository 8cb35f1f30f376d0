// Which engine plays a tracker module. DUMB plays the modules it reads, unless the module holds
// several songs (DUMB plays only the first; libopenmpt plays them all in order) or the song it
// plays is not the one libopenmpt plays: when their lengths differ by more than 1 s and 1 %,
// DUMB follows the song differently (a pattern loop it does not end, a jump or break it reads
// another way) and libopenmpt plays the file. libopenmpt measures the song while it reads the
// module, and DUMB's length comes from the play-through it makes anyway, so the comparison
// costs one libopenmpt read and no extra pass; the module read for it plays when it wins.
#pragma once

#include <string>

#include "engine/decoders/dumb_player.h"
#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/openmpt_player.h"

struct ModuleEngineChoice {
  // At most one is set: the player that owns the stream. Neither: the stream is left open,
  // rewound, for the next loader, and why (when given) says what DUMB found.
  MvRef<DumbPlayer> dumb;
  MvRef<OpenMptPlayer> openmpt;
};

// True when the two song lengths (seconds) differ by more than 1 s and more than 1 % of
// libopenmpt's.
bool SongLengthsDisagree(double dumbSeconds, double openMptSeconds);

// The modules DUMB reads (IT, XM, MOD, S3M), played by DUMB or, where the lengths disagree,
// by libopenmpt. Content DUMB does not read is left for the next loader.
ModuleEngineChoice LoadModuleWithChosenEngine(IMvStream* stream, std::string* why = nullptr);
