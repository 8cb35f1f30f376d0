// ID3 tags as MP3 files carry them, and as taggers put them in front of FLAC streams: ID3v2
// (versions 2.2 to 2.4) at the start, ID3v1 in the last 128 bytes. Read by the decoder that
// plays the file, at load, into its MusicTags. Text comes out as UTF-8.
#pragma once

#include <cstdint>

#include "engine/decoders/music_tags.h"
#include "engine/decoders/mv_stream.h"

// Reads the ID3v2 tag that starts at byte `at` into tags (fields already set are kept): its
// title, artist, album, track and disc numbers, and its ReplayGain user texts (TXXX).
// Answers the bytes the tag takes (header, body, footer), or 0 when no tag starts there.
// Leaves the stream's position anywhere.
int64_t ReadId3v2(IMvStream& stream, int64_t at, MusicTags& tags);
// The ID3v1 tag at the stream's end, for the fields still empty (Latin-1, as the format is).
// Leaves the stream's position anywhere.
void ReadId3v1(IMvStream& stream, MusicTags& tags);
