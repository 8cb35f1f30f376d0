// The loader type of every file kind, one line each; format_table.cpp lists them in probe
// order with their names, extensions, MIME types and decoders.
#pragma once

#include "engine/decoders/ffmpeg_player.h"
#include "engine/decoders/flac_player.h"
#include "engine/decoders/mp3_player.h"
#include "engine/decoders/ogg_player.h"
#include "engine/decoders/openmpt_player.h"
#include "engine/decoders/opus_player.h"
#include "engine/decoders/sndfile_player.h"
#include "engine/decoders/wav_player.h"
#include "engine/frontend/t_music_dumb.h"     // TMusicDumb: IT, XM, MOD, S3M through DUMB, or libopenmpt
#include "engine/frontend/t_music_of.h"
#include "engine/frontend/t_music_wavpack.h"  // TMusicWavPack: WavPack, with the .wvc beside a path

using TMusicFlac = TMusicOf<&LoadFlac>;        // native FLAC, and FLAC in Ogg
using TMusicWav = TMusicOf<&LoadWav>;          // RIFF WAVE
using TMusicSndfile = TMusicOf<&LoadSndfile>;  // WAV codecs, Wave64, AIFF, AIFF-C, CAF via libsndfile
using TMusicOgg = TMusicOf<&LoadOgg>;          // Ogg Vorbis
using TMusicOpus = TMusicOf<&LoadOpus>;        // Ogg Opus, every link
using TMusicMp3 = TMusicOf<&LoadMp3>;          // MPEG audio layer III (and II, I)
using TMusicFfmpeg = TMusicOf<&LoadFfmpeg>;    // AAC, ALAC, WMA, APE, TTA, ... through FFmpeg
using TMusicOpenMpt = TMusicOf<&LoadOpenMpt>;  // every other module libopenmpt reads
