// Soak driver: the real player window, driven by random actions at random intervals for a
// given time, over files of every format it plays (made here, in a scratch folder) and two
// it refuses. Prints what it did and the resident memory at the start, after the first minute
// and at the end. Run by scripts/soak.sh (under Xvfb, with a sound server); not a test.
//   mv_soak MINUTES FOLDER [SEED]
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/player.h"
#include "app/t_app.h"
#include "platform/gui/file_requester.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_slider.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/module_writer.h"
#include "support/wav_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the second field of /proc/self/statm, the resident size in pages, and turns it into KiB
// with the page size; with 4096-byte pages, 3000 pages give 12000 KiB. An unreadable file leaves
// the value 0.
int64_t RssKiB() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Files of every kind the player takes, a few seconds to half a minute long, and two it refuses.
std::vector<std::string> WriteFiles(const std::string& folder) {
  // Each entry pairs a file name with its bytes. The loop below writes them in this order, lists
  // each path in mv_list.txt and returns the same paths for the file requester to pick from.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  files.push_back({"tone.wav", MakeWav({}, Pcm16(TestPattern16(44100 * 20, 2)))});
  WavLayout rf64;
  // The comma operators set all four layout fields in one statement.
  rf64.form = "RF64", rf64.bits = 24, rf64.channels = 1, rf64.sampleRate = 48000;
  // 48000 * 12 mono samples at 48000 Hz are twelve seconds. The formula below keeps every value
  // within ±4194303, inside the signed 24-bit range.
  std::vector<int32_t> ramp(48000 * 12);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int32_t>((i * 4099) % 8388607) - 4194303;
  files.push_back({"broadcast.wav", MakeWav(rf64, Pcm24(ramp))});
  FlacEncoding flac;
  flac.frames = 44100 * 30;
  files.push_back({"long.flac", EncodeFlac(flac)});
  FlacEncoding flac24;
  // Six channels of 24-bit audio at 96 kHz: 96000 * 8 frames, which is eight seconds.
  flac24.bits = 24, flac24.channels = 6, flac24.frames = 96000 * 8, flac24.sampleRate = 96000;
  // The ID3v2 tag (version 4 with footer, 500 body bytes) goes in front of the FLAC stream, so the
  // file no longer begins with the FLAC stream itself.
  std::vector<uint8_t> tagged = Id3v2Tag(true, 500);
  const std::vector<uint8_t> body = EncodeFlac(flac24);
  tagged.insert(tagged.end(), body.begin(), body.end());
  files.push_back({"tagged.flac", tagged});
  FlacEncoding oga;
  oga.ogg = true, oga.frames = 44100 * 15, oga.channels = 1;
  files.push_back({"ogg-flac.oga", EncodeFlac(oga)});
  VorbisEncoding vorbis;
  vorbis.frames = 44100 * 20;
  files.push_back({"tone.ogg", EncodeVorbis(vorbis)});
  const ModuleSong song = SimpleSong(8, 64, 4, 125);
  files.push_back({"song.it", MakeIt(song)});
  files.push_back({"song.xm", MakeXm(song)});
  files.push_back({"song.mod", MakeMod(song)});
  files.push_back({"song.s3m", MakeS3m(song)});
  files.push_back({"song.669", Make669(song)});  // libopenmpt's
  FlacEncoding untotalled;
  // With writeTotal false, EncodeFlac gives no total, no seek table and no seek callbacks, so
  // STREAMINFO's total stays 0.
  untotalled.frames = 44100 * 10, untotalled.writeTotal = false;
  files.push_back({"piped.flac", EncodeFlac(untotalled)});
  // 5000 copies of one byte with no header at all; with mute.wav below, it makes the pair of
  // refused files.
  files.push_back({"junk.wav", std::vector<uint8_t>(5000, 0x5A)});
  WavLayout mute;
  mute.channels = 0;  // refused with a reason
  files.push_back({"mute.wav", MakeWav(mute, std::vector<uint8_t>(400, 0))});
  std::vector<std::string> paths;
  std::ofstream list(folder + "/mv_list.txt");
  for (const auto& [name, bytes] : files) {
    const std::string path = folder + "/" + name;
    WriteFile(path, bytes);
    paths.push_back(path);
    list << path << "\n";
  }
  return paths;
}

void Click(Gadget* g) {
  QWidget* w = g->NativeWidget();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Aims at the centre of the indicator rectangle that the box's style reports, not at the centre of
// the whole widget.
void ClickCheckBox(GuiButton* box) {
  auto* cb = static_cast<QCheckBox*>(box->NativeWidget());
  QStyleOptionButton opt;
  opt.initFrom(cb);
  QTest::mouseClick(cb, Qt::LeftButton, Qt::NoModifier,
                    cb->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, cb).center());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mv_soak MINUTES FOLDER [SEED]\n");
    return 2;
  }
  // atof gives 0 for a non-number, so end equals start and the loop stops after its first step.
  const double minutes = std::atof(argv[1]);
  const std::string folder = argv[2];
  // Without a SEED the generator starts from 1; atoi of a non-number gives 0.
  std::mt19937 rng(argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 1u);
  if (chdir(folder.c_str()) != 0) return 2;
  const std::vector<std::string> files = WriteFiles(folder);
  // Every open request is answered with a random path from the written files, drawn from the same
  // generator the loop uses.
  SetFileRequester([&](const FileRequest&) { return files[rng() % files.size()]; });

  AppState state;
  StartPlayer(state);
  TApp& app = *state.App;
  // The start figure is taken after the player is up, so the player's own start-up memory is
  // already in it.
  const int64_t rssStart = RssKiB();
  // -1 marks "not measured yet". For a run under a minute it stays -1, and the drift line at the
  // end is skipped.
  int64_t rssMinute = -1;
  const Clock::time_point start = Clock::now();
  // The length in milliseconds: 2.5 minutes give 150000 ms.
  const Clock::time_point end = start + std::chrono::milliseconds(static_cast<int64_t>(minutes * 60000));
  // next starts at start, so the first action comes on the first pass.
  Clock::time_point next = start;

  const char* const kActions[] = {"preset", "open", "play/pause", "loop", "slow", "fast", "position", "volume", "pan"};
  std::map<std::string, int64_t> done;
  // Only the first four keys (PageUp, PageDown, Left, Right) reach the volume and pan sliders,
  // through rng() % 4; the position slider also gets Home and End.
  const int keys[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End};
  for (;;) {
    // The loop never sleeps. Each pass runs one main-loop step, and passes between actions only
    // keep the player's events moving.
    MainLoopStep(state);
    const Clock::time_point now = Clock::now();
    // The one-minute figure is taken once, on the first pass at or after the minute.
    if (rssMinute < 0 && now - start >= std::chrono::minutes(1)) rssMinute = RssKiB();
    if (now >= end) break;
    if (now < next) continue;
    // The next action comes 20 to 1519 ms from now.
    next = now + std::chrono::milliseconds(20 + rng() % 1500);
    const int kind = static_cast<int>(rng() % std::size(kActions));
    switch (kind) {
      case 0: {
        GuiButton* box = app.cb[rng() % app.cb.size()];
        // A disabled box is skipped with continue, so it is not counted; next has already moved
        // on.
        if (!box->NativeWidget()->isEnabled()) continue;
        ClickCheckBox(box);
        break;
      }
      case 1: Click(app.myload); break;
      case 2: Click(app.myplay); break;
      case 3: Click(app.mylop); break;
      case 4: Click(app.mydivdue); break;
      case 5: Click(app.myperdue); break;
      case 6: QTest::keyClick(app.myslider->NativeWidget(), static_cast<Qt::Key>(keys[rng() % std::size(keys)])); break;
      case 7: QTest::keyClick(state.VolumeSlider->NativeWidget(), static_cast<Qt::Key>(keys[rng() % 4])); break;
      case 8: QTest::keyClick(app.mypan->NativeWidget(), static_cast<Qt::Key>(keys[rng() % 4])); break;
    }
    // Only actions actually performed reach this counter, keyed by the name at the same index as
    // the case.
    ++done[kActions[kind]];
  }
  const int64_t rssEnd = RssKiB();
  int64_t total = 0;
  for (const auto& [name, count] : done) total += count;
  std::printf("soak: %.1f minutes, %lld actions:", minutes, static_cast<long long>(total));
  for (const auto& [name, count] : done) std::printf(" %s %lld", name.c_str(), static_cast<long long>(count));
  std::printf("\nsoak: RSS start %lld KiB, after the first minute %lld KiB, end %lld KiB\n",
              static_cast<long long>(rssStart), static_cast<long long>(rssMinute), static_cast<long long>(rssEnd));
  // The drift check compares the end against the one-minute figure, not the start. 5 * 1024 KiB is
  // the 5 MB limit. The result is only printed and does not change how the program ends.
  if (rssMinute >= 0) {
    const int64_t drift = rssEnd - rssMinute;
    std::printf("soak: RSS end - first minute = %lld KiB (%s)\n", static_cast<long long>(drift),
                drift <= 5 * 1024 ? "within 5 MB" : "MORE THAN 5 MB");
  }
  std::fflush(stdout);
  EndPlayerProcess(0);
}
