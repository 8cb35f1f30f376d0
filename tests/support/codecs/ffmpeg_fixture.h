// Files made and decoded by the `ffmpeg` program at test time: the kinds only FFmpeg reads
// (AAC, ALAC, WMA, TTA) and FFmpeg's own decode of them, the reference the player's FFmpeg
// row must match. Every function answers empty (or 0) when the program or its encoder is
// missing; tests then skip and say so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when the `ffmpeg` program runs and lists the encoder ("aac", "alac", "wmav2", "tta").
bool FfmpegHasEncoder(const std::string& encoder);

// Encodes 16-bit interleaved PCM (`bits` 24: the samples shifted up by 8, as 24-bit input)
// with `ffmpeg -c:a <args>` into a file of the given extension (".m4a", ".wma", ...).
std::vector<uint8_t> EncodeWithFfmpeg(const std::vector<int16_t>& pcm, int channels, int rate, int bits,
                                      const std::string& args, const std::string& extension);

// A file the program makes from its own sources: `inputs` like "-f lavfi -i testsrc -t 1".
std::vector<uint8_t> MakeWithFfmpeg(const std::string& inputs, const std::string& extension);

// FFmpeg's decode of the file's first audio stream as raw "s16le", "s32le" or "f32le".
std::vector<uint8_t> DecodeWithFfmpeg(const std::vector<uint8_t>& file, const std::string& rawFormat);

// The audio stream's duration in its time base as ffprobe reports it (the frames, where the
// time base is the sample rate), or 0.
int64_t FfprobeDurationTs(const std::vector<uint8_t>& file);
