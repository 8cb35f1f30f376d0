// TMusic: a loaded piece of music as the application sees it: an engine source together with
// the byte stream it decodes from, and the memory bank it was loaded from, if any.
// Front-end objects are reference counted through std::shared_ptr. The unit codes of lengths,
// positions and seeks (MvUnit: kUnitBytes, kUnitFrames, kUnitMilliseconds, ...) come with this
// header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/memory_bank.h"
#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"
#include "engine/decoders/mv_stream.h"
#include "engine/frontend/load_answer.h"
#include "engine/frontend/music_origin.h"

class TMusic;
using TMusicPtr = std::shared_ptr<TMusic>;

class TMusic {
 public:
  TMusic() = default;
  TMusic(const TMusic&) = delete;
  TMusic& operator=(const TMusic&) = delete;
  // Gives back the reference on Music (the source owns and deletes the stream), then Bank.
  virtual ~TMusic();

  // Both run the decoder, holding the source's gate: safe while a channel plays the source
  // (the channel leaves its blocks out meanwhile). Not on the audio thread. Seek answers the
  // source's position in bytes afterwards (IMvMusic::Seek).
  virtual int32_t FillBuffer(uint8_t* buffer, int32_t size);
  virtual int64_t Seek(int64_t target, int32_t unit);
  virtual int32_t IsSeekable();
  virtual int64_t GetLength(int32_t unit);
  virtual int32_t GetStatus();
  virtual void SetStatus(int32_t status);
  virtual int64_t GetPosition(int32_t unit);
  virtual int32_t GetChannels();
  virtual int32_t GetBits();
  virtual int32_t GetSampleRate();
  virtual int32_t GetLoopMode();
  virtual int32_t SetLoopMode(int32_t mode);  // always 0
  // Platform sample format: 4 stereo 8-bit, 5 stereo other, 1 mono 8-bit, 2 mono other.
  virtual int32_t GetFormat();
  // What the file holds (codec, stored channels and bits, rate), as opposed to the PCM the
  // source delivers (GetChannels, GetBits); empty without a source.
  virtual StoredFormat Stored();
  // What the file says about itself, as its decoder read it; empty without a source.
  MusicTags Tags() const { return Music ? Music->Tags() : MusicTags{}; }
  // Whether the decoded audio matched the checksum the file stores (checksum_check.h).
  ChecksumVerdict Verdict() const { return Music ? Music->Verdict() : ChecksumVerdict::kNone; }
  // The library or reader that decodes this music ("libFLAC", "DUMB", ...); "" when none.
  const char* DecoderName() const { return Decoder.c_str(); }

  MvRef<IMvMusic> Music;
  IMvStream* Stream = nullptr;  // owned by Music, not here
  MemoryBankPtr Bank;
  // Set by the registry from the loader that accepted it: its display name and decoder.
  std::string FormatName;
  std::string Decoder;

 protected:
  // For the format types' loaders: a decoder's answer (its source, or null and maybe a reason)
  // as a loader's. With a source: accepted, the source owning the stream from now on. Without
  // one: refused when the decoder said why, not mine when it did not (a decoder's loader says
  // why only for content of its own format).
  template <typename T>
  static LoadAnswer Answer(MvStreamPtr stream, MvRef<IMvMusic> source, std::string why) {
    if (!source) {
      return why.empty() ? LoadAnswer::NotMine(std::move(stream)) : LoadAnswer::Refused(std::move(stream), std::move(why));
    }
    auto music = std::make_shared<T>();
    music->Music = std::move(source);
    music->Stream = stream.release();  // the source's now
    return LoadAnswer::Accepted(std::move(music));
  }
};
