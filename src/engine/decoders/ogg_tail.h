// Whether an Ogg file was cut off: its last page runs past the end of the file, or the last
// whole page does not close its stream (no end-of-stream flag), as in a cut download. The
// pages' own lengths cannot say so: libvorbisfile and libopusfile take the last whole page's
// granule position as the length.
#pragma once

#include "engine/decoders/mv_stream.h"

// Reads the file's last 64 KiB and leaves the stream at byte 0. False when no page is found
// there (nothing to judge by).
bool OggEndsCut(IMvStream& stream);
