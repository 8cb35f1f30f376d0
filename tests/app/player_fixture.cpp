/*
 * Runs the player's start-up in a recording test world. SetUp moves into the scratch folder and
 * replaces sleeping, process exit, the file requester and the URL opener with lambdas that append
 * to the fixture's vectors; TearDown undoes these steps and restores the working folder last.
 * Start calls StartPlayer, then SettleQueue, which polls the queue build until the background read
 * has been taken in. With no output driver, tests pull audio through Mix, which renders on the
 * test's own thread. The input helpers send real Qt mouse and key events to the gadgets' native
 * widgets.
 */
#include "player_fixture.h"

#include <chrono>
#include <thread>

#include <QTest>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include "platform/audio_functions.h"
#include "platform/event_queue.h"
#include "platform/gui/file_requester.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_timer.h"
#include <chrono>
#include <thread>

#include "app/player.h"
#include "engine/frontend/t_mv_render_driver.h"
#include "platform/t_audio_driver.h"
#include "support/tone.h"
#include "platform/gui/url_opener.h"
#include "support/wav_writer.h"
#include "app/web_site.h"

#include <cctype>

PlayerTest::PlayerTest() = default;
PlayerTest::~PlayerTest() = default;

void PlayerTest::SetUp() {
  // Saved first: TearDown treats an empty old_cwd_ as "SetUp never ran" and then skips all of its
  // clean-up.
  old_cwd_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  state_.Sleep = [this](int ms) { sleeps_.push_back(ms); };
  state_.EndProcess = [this](int code) { exits_.push_back(code); };
  state_.OutputDriver = "";  // no device: Mix() drives the engine
  SetFileRequester([this](const FileRequest& r) {
    filters_.push_back(r.filter);
    return answer_;
  });
  SetUrlOpener([this](const std::string& url) {
    urls_.push_back(url);
    return true;
  });
  render_ = std::make_unique<TMvRenderDriver>();
  EventQueue::Flush();
}

void PlayerTest::TearDown() {
  if (old_cwd_.empty()) return;  // SetUp did not run (the test was skipped before it)
  // The channel is stopped before the application is destroyed, and both are released before
  // Mix(0) renders one more time.
  if (state_.CurrentChannel) state_.CurrentChannel->Stop();
  state_.App.reset();
  state_.CurrentChannel.reset();
  Mix(0);  // frees the released channels
  SetFileRequester({});
  SetUrlOpener({});
  EventQueue::Flush();
  std::filesystem::current_path(old_cwd_);
}

void PlayerTest::Start() {
  StartPlayer(state_);
  if (state_.App) SettleQueue();
}

bool PlayerTest::SettleQueue() {
  // The files given are read on a thread of their own; the window takes them on its ticks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Each pass lets the application take in what the reader thread has finished. The loop ends when
  // building stops or after 30 s, whichever comes first.
  while (App().QueueBuilding() && std::chrono::steady_clock::now() < deadline) {
    App().PollQueueBuild();
    if (App().QueueBuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !App().QueueBuilding();
}

std::string PlayerTest::ConstantWav(const std::string& name, int64_t frames, int16_t left, int16_t right) {
  std::vector<int16_t> pcm;
  pcm.reserve(static_cast<size_t>(frames) * 2);
  for (int64_t i = 0; i < frames; ++i) {
    pcm.push_back(left);
    pcm.push_back(right);
  }
  const std::string path = dir_.File(name);
  EXPECT_TRUE(WriteFile(path, MakeWav(WavLayout{}, Pcm16(pcm))));
  return path;
}

std::string PlayerTest::JunkFile(const std::string& name) {
  const std::string path = dir_.File(name);
  EXPECT_TRUE(WriteFile(path, std::vector<uint8_t>(4096, 0x5a)));
  return path;
}

std::vector<float> PlayerTest::Mix(int frames) {
  // Two floats longer than the frames need, so that Render always gets a non-empty buffer, even
  // for Mix(0). The tail is cut off again below.
  std::vector<float> out(static_cast<size_t>(frames) * 2 + 2, 0.0f);
  render_->Render(out.data(), frames);
  out.resize(static_cast<size_t>(frames) * 2);
  return out;
}

void PlayerTest::Click(Gadget* g) {
  QWidget* w = g->NativeWidget();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void PlayerTest::ClickCheckBox(GuiButton* box) {
  auto* cb = static_cast<QCheckBox*>(box->NativeWidget());
  QStyleOptionButton opt;
  opt.initFrom(cb);
  // The click lands at the centre of the indicator's rectangle as the widget's own style places
  // it, not at the centre of the whole widget.
  const QPoint at = cb->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, cb).center();
  QTest::mouseClick(cb, Qt::LeftButton, Qt::NoModifier, at);
}

void PlayerTest::PressKey(Gadget* g, int qtKey) {
  QTest::keyClick(g->NativeWidget(), static_cast<Qt::Key>(qtKey));
}

void PlayerTest::Emit(int id, TObject* source, int data) { EmitEvent(id, source, data); }

void PlayerTest::QuietTimer() { App().Timer = GuiTimer::Create(0.001); }

void PlayerTest::Ticks(int n) {
  // The data counts the ticks from 1, so a call with n = 3 sends 1, 2, 3.
  for (int i = 0; i < n; ++i) EmitEvent(TimerTick, App().Timer.get(), i + 1);
}

std::string PlayerTest::HostUpper() {
  std::string h = WebHostName();
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return h;
}

std::string PlayerTest::HostLower() {
  std::string h = WebHostName();
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return h;
}
