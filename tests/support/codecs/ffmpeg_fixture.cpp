/*
 * Builds and decodes test audio by running the ffmpeg and ffprobe programs through the shell. Each
 * public function makes a TempDir, writes any input bytes there, runs one command and reads back
 * the output file or stdout. Every failure gives an empty vector or 0. Run keeps only the exit
 * status and discards all output, while Output captures stdout and ignores the exit status.
 * FfmpegHasEncoder keeps its answers in a static map, so the encoder list is asked for at most
 * once per name.
 */
#include "support/codecs/ffmpeg_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

// A missing or unreadable file gives an empty vector, because the stream iterators start at end.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The paths are the temporary folder's own (no quotes in them).
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Reads stdout to the end in 4 KiB pieces and discards stderr. If popen fails the answer is an
// empty string, and the command's exit status is not checked.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace

// Both answers are cached, including false when ffmpeg is absent and the list is empty. Spaces on
// both sides stop a name from matching inside a longer encoder name.
bool FfmpegHasEncoder(const std::string& encoder) {
  static std::map<std::string, bool> known;
  auto it = known.find(encoder);
  if (it != known.end()) return it->second;
  const std::string list = Output("ffmpeg -hide_banner -encoders");
  const bool has = list.find(" " + encoder + " ") != std::string::npos;
  known[encoder] = has;
  return has;
}

std::vector<uint8_t> EncodeWithFfmpeg(const std::vector<int16_t>& pcm, int channels, int rate, int bits,
                                      const std::string& args, const std::string& extension) {
  TempDir dir;
  const std::string in = dir.File("in.raw"), out = dir.File("out" + extension);
  std::vector<uint8_t> raw;
  // Samples are written little-endian. For 24 bits an extra low byte (s * 7) goes first: s =
  // 0x0102 gives the bytes 0x0E, 0x02, 0x01, which read as 0x01020E.
  for (int16_t s : pcm) {
    if (bits == 24) raw.push_back(static_cast<uint8_t>((s * 7) & 0xFF));  // low bits of their own
    raw.push_back(static_cast<uint8_t>(s & 0xFF));
    raw.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  if (!WriteFile(in, raw)) return {};
  // The raw format, -ar and -ac describe the input file. args follows -c:a, so it can carry the
  // codec name and its options.
  const std::string command = "ffmpeg -nostdin -v error -y -f " + std::string(bits == 24 ? "s24le" : "s16le") +
                              " -ar " + std::to_string(rate) + " -ac " + std::to_string(channels) + " -i " + in +
                              " -fflags +bitexact -flags:a +bitexact -c:a " + args + " " + out;
  if (!Run(command)) return {};
  return ReadAll(out);
}

std::vector<uint8_t> MakeWithFfmpeg(const std::string& inputs, const std::string& extension) {
  TempDir dir;
  const std::string out = dir.File("out" + extension);
  if (!Run("ffmpeg -nostdin -v error -y " + inputs + " " + out)) return {};
  return ReadAll(out);
}

std::vector<uint8_t> DecodeWithFfmpeg(const std::vector<uint8_t>& file, const std::string& rawFormat) {
  TempDir dir;
  const std::string in = dir.File("in.bin"), out = dir.File("out.raw");
  if (!WriteFile(in, file)) return {};
  // Decoding errors are skipped, as a player does; a file it cannot open gives nothing.
  Run("ffmpeg -nostdin -v error -y -i " + in + " -map 0:a:0 -f " + rawFormat + " " + out);
  return ReadAll(out);
}

int64_t FfprobeDurationTs(const std::vector<uint8_t>& file) {
  TempDir dir;
  const std::string in = dir.File("in.bin");
  if (!WriteFile(in, file)) return 0;
  const std::string out = Output("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 " + in);
  // atoll turns empty or non-numeric output, such as a reply that is not a number, into 0.
  return std::atoll(out.c_str());
}
