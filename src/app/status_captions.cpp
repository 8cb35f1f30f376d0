/*
 * Builds the captions and status texts the window shows, several of them around the web host name
 * in upper or lower case. The sound server and checksum captions give an empty text when there is
 * nothing to report: for Running or Starting, or for a verdict other than matches or differs.
 */
#include "app/status_captions.h"

#include <cctype>

#include "app/t_app.h"
#include "app/web_site.h"
#include "engine/frontend/t_mv_device_driver.h"

namespace {

// Each byte is cast to unsigned char first, so toupper and tolower stay defined for bytes above
// 127.
std::string Host(bool upper) {
  std::string h = WebHostName();
  for (char& c : h) c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                                : std::tolower(static_cast<unsigned char>(c)));
  return h;
}

}  // namespace

std::string StartupCaption() { return "    " + Host(true) + " - " + kAppTitle + " - Wav/Flac Player"; }

std::string WebCaption() { return "    " + Host(true) + " - " + kAppTitle + " Wav/Flac player"; }

std::string TimeLine(const std::string& length, const std::string& position, const std::string& spacer) {
  return " Time : " + length + " - " + "Elapsed Time : " + position + spacer + Host(false);
}

std::string SoundServerCaption(SoundServerState state) {
  switch (state) {
    case SoundServerState::NoDevice:
      return "No sound output device";
    case SoundServerState::Lost:
      return "Sound server lost; reconnecting\u2026";
    case SoundServerState::NotResponding:
      return "Sound server not responding; reconnecting\u2026";
    case SoundServerState::Running:
    case SoundServerState::Starting:
      break;
  }
  return "";
}

std::string ChecksumCaption(ChecksumVerdict verdict, const std::string& name) {
  if (verdict == ChecksumVerdict::kMatches) return "Verified \"" + name + "\"";
  if (verdict == ChecksumVerdict::kDiffers) return "\"" + name + "\": the decoded audio does not match its checksum";
  return "";
}
