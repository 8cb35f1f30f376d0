// The front end's module-level functions: cue and play music on a channel, stream it to
// memory, turn it into a platform sample, and query and steer channels. "Not a channel" (null,
// or a platform channel that is not a TMvChannel) gets each query's fixed default.
// Application thread only; the engine keeps mixing on its own thread meanwhile.
#pragma once

#include "engine/decoders/mv_music.h"
#include <cstdint>
#include <string>

#include "platform/t_audio_sample.h"
#include "platform/t_channel.h"
#include "engine/frontend/t_music.h"
#include "engine/frontend/t_mv_channel.h"
#include "engine/frontend/t_mv_effect.h"

// A new channel, paused at position 0, playing music's source with loop on for any non-zero
// loop. Null when there is no music or it has no source (a TCustomMusic); a path goes through
// LoadMusic first.
TMvChannelPtr CueMusic(const TMusicPtr& music, int loop);
TMvChannelPtr CueMusic(const std::string& path, int loop);
// CueMusic, then resumed.
TMvChannelPtr PlayMusic(const TMusicPtr& music, int loop);
TMvChannelPtr PlayMusic(const std::string& path, int loop);
// A streaming channel whose worker decodes the whole source (from frame 0) into destination,
// which must hold GetLength(0) bytes and stay valid until the stream finished or was stopped.
TMvChannelPtr StreamMusicToMemory(const TMusicPtr& music, uint8_t* destination);
TMvChannelPtr StreamMusicToMemory(const std::string& path, uint8_t* destination);
// The whole decoded music as a platform sample; null when it cannot be loaded or its format
// is not one a sample can hold (8- or 16-bit, mono or stereo).
TAudioSamplePtr LoadMusicSample(const std::string& path);

int64_t GetChannelLength(const TChannelPtr& channel, int unit);    // 0 when not a channel
int64_t GetChannelPosition(const TChannelPtr& channel, int unit);  // 0 when not a channel
// Why the channel's music stopped before its true end: kChannelCutShort (the data ended before
// the length the file states: cut, or shortened while it played) or kChannelDamaged; "" when it
// did not, or when not a channel of music. A channel whose music broke does not go on to the
// music cued after it. Any thread.
std::string ChannelReadError(const TChannelPtr& channel);
// Frames of the last block mixed that hold the channel's sound: the block's, or where its
// source ended within it; 0 when not a channel.
int32_t ChannelFramesInLastBlock(const TChannelPtr& channel);

// Where the channel's current music skipped damage its decoder could get past (and played on),
// in ms; -1 when it did not. Any thread.
int64_t ChannelSkippedDamageMs(const TChannelPtr& channel);
inline constexpr const char* kChannelCutShort = kFaultEndedEarly;
inline constexpr const char* kChannelDamaged = kFaultDamaged;
// -1 when not a channel. A playing channel is heard at its new position at once (see TMvChannel).
// A seek its source says is slow (IMvMusic::SeekIsSlow) lands on a worker instead, and this
// returns at once (slow_seek_worker.h).
int SeekChannel(const TChannelPtr& channel, int64_t position, int unit);
// The seek itself, on the calling thread whatever it costs (the worker's form).
int SeekChannelNow(const TChannelPtr& channel, int64_t position, int unit);
int ChannelSeekable(const TChannelPtr& channel);                   // -1 when not a channel
int GetChannelLoopMode(const TChannelPtr& channel);                // 0 when not a channel
int SetChannelLoopMode(const TChannelPtr& channel, int mode);
int SetChannelLoopPoints(const TChannelPtr& channel, int64_t startFrame, int64_t frameCount);
// Writes both levels and answers 0; leaves them untouched when not a channel.
int GetChannelLevels(const TChannelPtr& channel, double& left, double& right);
// GetChannelLevels as they were in the period being heard now (the output plays what is mixed
// a quarter of a second or so later); while the output cannot tell what it plays, the latest
// period's. Leaves them untouched when that period is not at hand.
int GetHeardChannelLevels(const TChannelPtr& channel, double& left, double& right);
// Also drops the queued output (see TMvChannel) when the volume changes.
int SetMasterVolume(double volume);
// Copies the latest captured mixed period (up to `frames` stereo frames) to destination and
// arms the capture of the next one (see Mv_CaptureMix). Answers 0. API for programs that embed
// the engine: mvplayer's level display uses CaptureHeardMix, which shows the period being heard
// rather than the one mixed last (a quarter of a second or so apart); this capture needs no
// output that can tell what it plays.
int CaptureMixOutput(float* destination, int frames);
// Copies the period being heard now (up to `frames` stereo frames, at most kHistoryFrames) to
// destination, or the latest one while the output cannot tell what it plays; leaves destination
// as it is when that period is not at hand. Answers the frames copied.
int CaptureHeardMix(float* destination, int frames);
int SetMvVerbose(int flag);
// Engine channels the mix pass still holds: released ones stay until a pass after they stopped
// playing frees them.
int CountEngineChannels();
// Why the device output plays worse than it should, for the application to show; "" when
// nothing is wrong (the current output's Notice). The engine reports it and prints nothing.
std::string OutputNotice();

// API for programs that embed the engine; mvplayer does not use them (no effect, and no custom music, exists in it).
// 1 when an effect with an engine effect was attached, else 0.
int AddChannelEffect(const TChannelPtr& channel, const TMvEffectPtr& effect);
// There is no threaded variant of the engine: answers null, and *why (when given) says so.
TMvChannelPtr CreateAudioCallbackStream(std::string* why = nullptr);
