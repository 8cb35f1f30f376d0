// What a file's first bytes say about its kind, without decoding anything: one cheap test per
// kind of the format table, so that a queue of thousands of files is built from a few kilobytes
// of each. Each test answers "may be": false only when the kind's loader would surely refuse
// the content (a missing magic, a wrong container); a file that passes may still fail to load
// later, and is then skipped as any unplayable file. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The bytes a probe sees. `start` is the file's first bytes (at most kHeadBytes); `afterTags`
// the bytes that follow a leading ID3v2 tag (the same as `start` when there is none).
struct HeaderView {
  static constexpr size_t kHeadBytes = 16 * 1024;
  std::span<const uint8_t> start;
  std::span<const uint8_t> afterTags;
  int64_t fileBytes = 0;
};

using HeaderProbe = bool (*)(const HeaderView& head);

// The size in bytes of an ID3v2 tag at the start of `bytes` (header and footer included), or 0.
int64_t Id3v2TagBytes(std::span<const uint8_t> bytes);

bool MayBeFlac(const HeaderView& head);      // "fLaC" (behind ID3v2 too), FLAC in Ogg
bool MayBeWav(const HeaderView& head);       // RIFF/RF64/BW64 ... WAVE
bool MayBeSndfile(const HeaderView& head);   // WAV, RIFX, Wave64, AIFF/AIFC, CAF
bool MayBeOggVorbis(const HeaderView& head); // "OggS" with a Vorbis identification header
bool MayBeOggOpus(const HeaderView& head);   // "OggS" with "OpusHead"
bool MayBeWavPack(const HeaderView& head);   // "wvpk"
bool MayBeMpegAudio(const HeaderView& head); // an ID3v2 tag, or an MPEG audio frame header first
bool MayBeFfmpeg(const HeaderView& head);    // FFmpeg's probe, with the threshold its loader uses
bool MayBeModule(const HeaderView& head);    // libopenmpt's header probe (it knows DUMB's kinds)
