/*
 * Wraps platform channel handles around engine channels. Each query recovers the engine channel
 * through a dynamic_cast to TMvChannel, so a null handle, another kind of channel, or a TMvChannel
 * without an engine channel falls to that function's default. Cueing builds a TMvChannel around
 * what Cue returns and has it hold the TMusic, through which the fault and damage queries reach
 * the source. Seeks on a playing channel and real master-volume changes call RewindOutput.
 * Heard-level and heard-mix queries look up the period at the frame HeardMixFrame reports.
 */
#include "engine/frontend/channel_functions.h"

#include <algorithm>

#include "engine/core/debug_log.h"
#include "engine/core/master_volume.h"
#include "engine/mix/channel_registry.h"
#include "engine/mix/mem_audio_stream.h"
#include "engine/output/mix_pass.h"
#include "engine/output/period_history.h"
#include "engine/output/mv_audio_driver.h"
#include "engine/frontend/t_mv_driver.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_effect.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/slow_seek_worker.h"

namespace {

// The engine channel behind a TMvChannel, or null for anything else.
IMvChannel* EngineChannel(const TChannelPtr& channel) {
  // Null both for another kind of channel and for a TMvChannel whose _channel is null; callers
  // that must tell these apart (a -1 or an untouched answer) also call IsMvChannel.
  auto* mv = dynamic_cast<TMvChannel*>(channel.get());
  return mv ? mv->_channel : nullptr;
}

bool IsMvChannel(const TChannelPtr& channel) { return dynamic_cast<TMvChannel*>(channel.get()) != nullptr; }

}  // namespace

TMvChannelPtr CueMusic(const TMusicPtr& music, int loop) {
  if (!music || !music->Music) return nullptr;
  IMvMusic* source = music->Music.get();
  // The loop mode goes on the source before cueing and on the engine channel afterwards, so both
  // carry the same mode.
  source->SetLoopMode(loop);
  IMvChannel* engineChannel = Cue(source, nullptr);
  // When Cue gives no engine channel, no TMvChannel is made; the source keeps the loop mode set
  // above.
  if (!engineChannel) return nullptr;
  auto channel = std::make_shared<TMvChannel>();
  channel->_channel = engineChannel;
  engineChannel->SetLoopMode(loop);
  // Holding the TMusic gives ChannelReadError and ChannelSkippedDamageMs their path to the source
  // through _music.
  channel->HoldMusic(music);
  return channel;
}

TMvChannelPtr CueMusic(const std::string& path, int loop) { return CueMusic(LoadMusic(path), loop); }

TMvChannelPtr PlayMusic(const TMusicPtr& music, int loop) {
  TMvChannelPtr channel = CueMusic(music, loop);
  if (channel) channel->SetPaused(0);
  return channel;
}

TMvChannelPtr PlayMusic(const std::string& path, int loop) { return PlayMusic(LoadMusic(path), loop); }

TMvChannelPtr StreamMusicToMemory(const TMusicPtr& music, uint8_t* destination) {
  if (!music || !music->Music || !destination) return nullptr;
  IMvMusic* source = music->Music.get();
  music->Seek(0, kUnitFrames);  // under the source's gate: a channel may be playing it
  // If no stream can be made, the source stays rewound to frame 0 and the caller gets null.
  IMvChannel* stream = Mv_CreateMemAudioStream(source, destination);
  if (!stream) return nullptr;
  auto channel = std::make_shared<TMvChannel>();
  channel->AdoptStream(stream);
  channel->HoldMusic(music);
  return channel;
}

TMvChannelPtr StreamMusicToMemory(const std::string& path, uint8_t* destination) {
  return StreamMusicToMemory(LoadMusic(path), destination);
}

TAudioSamplePtr LoadMusicSample(const std::string& path) {
  TMusicPtr music = LoadMusic(path);
  if (!music) return nullptr;
  // A platform sample holds 8- or 16-bit mono or stereo; other layouts would be misread.
  const int32_t bits = music->GetBits();
  const int32_t channels = music->GetChannels();
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return nullptr;
  // Frames size the sample; bytes only bound how much is filled.
  const int64_t frames = music->GetLength(kUnitFrames);
  const int64_t bytes = music->GetLength(kUnitBytes);
  TAudioSamplePtr sample = CreateAudioSample(frames, music->GetSampleRate(), music->GetFormat());
  if (!sample) return nullptr;
  // Sources may deliver less than asked per call: fill until the sample is full or the source
  // has nothing more. Never more than the sample holds.
  const int64_t wanted = std::min(bytes, sample->Bytes());
  int64_t filled = 0;
  while (filled < wanted) {
    const int32_t got = music->FillBuffer(sample->samples + filled, static_cast<int32_t>(wanted - filled));
    if (got <= 0) break;
    // Clamping got keeps filled from passing wanted even when a source reports more than asked:
    // with wanted 1000 and filled 900, a got of 150 adds only 100.
    filled += std::min<int64_t>(got, wanted - filled);
  }
  // The decoded bytes now live in the sample, so this function's reference to the music can go.
  music.reset();
  return sample;
}

int64_t GetChannelLength(const TChannelPtr& channel, int unit) {
  IMvChannel* c = EngineChannel(channel);
  return c ? c->GetLength(unit) : 0;
}

int64_t GetChannelPosition(const TChannelPtr& channel, int unit) {
  IMvChannel* c = EngineChannel(channel);
  return c ? c->GetPosition(unit) : 0;
}

std::string ChannelReadError(const TChannelPtr& channel) {
  const auto* c = dynamic_cast<const TMvChannel*>(channel.get());
  if (c == nullptr || !c->_music || !c->_music->Music) return "";
  // fault is read atomically; a null pointer means the source reported nothing.
  const char* why = c->_music->Music->fault.load();
  return why != nullptr ? why : "";
}

int32_t ChannelFramesInLastBlock(const TChannelPtr& channel) {
  if (!IsMvChannel(channel)) return 0;
  const IMvChannel* c = EngineChannel(channel);
  return c != nullptr ? c->framesInLastBlock.load() : 0;
}

int64_t ChannelSkippedDamageMs(const TChannelPtr& channel) {
  const auto* c = dynamic_cast<const TMvChannel*>(channel.get());
  if (c == nullptr || !c->_music || !c->_music->Music) return -1;
  const auto& music = c->_music->Music;
  const int64_t at = music->damageSkippedAt.load();
  // damageSkippedAt is a byte offset into the source's PCM, turned into milliseconds through its
  // format; any negative value means no skip.
  return at < 0 ? -1 : music->Pcm().BytesToUnit(at, kUnitMilliseconds);
}

int SeekChannel(const TChannelPtr& channel, int64_t position, int unit) {
  if (!IsMvChannel(channel)) return -1;
  // IsMvChannel has just confirmed the type, so a static_cast is enough here.
  const auto* mv = static_cast<const TMvChannel*>(channel.get());
  // Only a source that reports this position and unit as slow goes to the worker; a channel
  // without music seeks inline.
  if (mv->_music && mv->_music->Music && mv->_music->Music->SeekIsSlow(position, unit)) {
    PostSlowSeek(channel, position, unit);  // lands on the worker; this thread goes on
    // 0 here means the seek was posted, not that it has happened.
    return 0;
  }
  return SeekChannelNow(channel, position, unit);
}

int SeekChannelNow(const TChannelPtr& channel, int64_t position, int unit) {
  if (!IsMvChannel(channel)) return -1;
  if (IMvChannel* c = EngineChannel(channel)) {
    c->Seek(position, unit);
    // A paused or stopped channel has nothing queued to replace, so the output is rewound only
    // while it plays.
    if (c->Playing() == 1) RewindOutput(true);
  }
  return 0;
}

int ChannelSeekable(const TChannelPtr& channel) {
  if (!IsMvChannel(channel)) return -1;
  IMvChannel* c = EngineChannel(channel);
  return c ? c->IsSeekable() : 0;
}

int GetChannelLoopMode(const TChannelPtr& channel) {
  IMvChannel* c = EngineChannel(channel);
  return c ? c->GetLoopMode() : 0;
}

int SetChannelLoopMode(const TChannelPtr& channel, int mode) {
  if (IMvChannel* c = EngineChannel(channel)) c->SetLoopMode(mode);
  return 0;
}

int SetChannelLoopPoints(const TChannelPtr& channel, int64_t startFrame, int64_t frameCount) {
  if (IMvChannel* c = EngineChannel(channel)) c->SetLoopPoints(startFrame, frameCount);
  return 0;
}

int GetChannelLevels(const TChannelPtr& channel, double& left, double& right) {
  if (!IsMvChannel(channel)) return 0;
  if (IMvChannel* c = EngineChannel(channel)) {
    c->GetLevels(&left, &right);
  } else {
    // A TMvChannel without an engine channel reads as silent, whereas a non-TMvChannel leaves both
    // levels as they were.
    left = right = 0.0;
  }
  return 0;
}

int GetHeardChannelLevels(const TChannelPtr& channel, double& left, double& right) {
  if (!IsMvChannel(channel)) return 0;
  IMvChannel* c = EngineChannel(channel);
  if (!c) {
    left = right = 0.0;
    return 0;
  }
  int64_t heard = -1;
  const bool known = HeardMixFrame(&heard);
  // When the heard frame is known, a miss in LevelsAt leaves the levels untouched; when it is not,
  // LevelsAt(-1) is tried first and a miss falls back to the channel's live levels.
  if (!LevelsAt(known ? heard : -1, c, &left, &right) && !known) c->GetLevels(&left, &right);
  return 0;
}

int AddChannelEffect(const TChannelPtr& channel, const TMvEffectPtr& effect) {
  IMvChannel* c = EngineChannel(channel);
  if (!c || !effect || !effect->_effect) return 0;
  Mv_AddEffect(c, effect->_effect.get());
  return 1;
}

int SetMasterVolume(double volume) {
  // Compared before setting, so setting the same volume again keeps the queued output.
  const bool changed = Mv_GetMasterVolume() != volume;
  Mv_SetMasterVolume(volume);
  if (changed) RewindOutput();
  return 0;
}

int CaptureMixOutput(float* destination, int frames) {
  Mv_CaptureMix(destination, frames);
  return 0;
}

int CaptureHeardMix(float* destination, int frames) {
  int64_t heard = -1;
  // -1 stands for the latest period when the output cannot tell which frame is heard.
  if (!HeardMixFrame(&heard)) heard = -1;
  return CopyPeriodAt(heard, destination, frames);
}

int SetMvVerbose(int flag) {
  Mv_SetVerbose(flag);
  return 0;
}

int CountEngineChannels() { return CountChannels(); }

std::string OutputNotice() {
  IMvAudioDriver* output = CurrentOutput();
  return output ? output->Notice() : std::string();
}

TMvChannelPtr CreateAudioCallbackStream(std::string* why) {
  // No channel is ever made here; only the reason is filled in.
  if (why) *why = "CreateAudioCallbackStream will only work if threading is enabled";
  return nullptr;
}
