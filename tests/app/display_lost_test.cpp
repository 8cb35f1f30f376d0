// A window whose display goes away (the X server ends, the connection breaks), or whose X window
// another client destroys, ends the program as closing it does: exit code 0, the settings
// written (a change made just before included). The queue window destroyed that way is only
// hidden, as when it is closed.
#include <QDBusConnectionInterface>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/mpris_service.h"
#include "mpris_client.h"
#include "player_fixture.h"
#include "support/child_process.h"

namespace {

constexpr char kXvfb[] = "/usr/bin/Xvfb";

class DisplayLost : public PlayerTest {
 protected:
  // An Xvfb of the test's own on `display`, once its socket is there; null when it did not start.
  static std::unique_ptr<Child> StartXvfb(int display) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
    auto xvfb = std::make_unique<Child>(std::vector<std::string>{kXvfb, ":" + std::to_string(display), "-nolisten", "tcp"});
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::filesystem::exists(socket) ? std::move(xvfb) : nullptr;
  }
  // The window on `display` playing a 30 s file, with the settings under config/; null when it
  // never answered on the bus.
  std::unique_ptr<Child> StartWindow(MprisClient& client, int display) {
    const std::string file = ConstantWav("a.wav", 30 * 44100);
    auto window = std::make_unique<Child>(std::vector<std::string>{MV_PLAYER, file},
                                          std::vector<std::string>{"QT_QPA_PLATFORM", "DISPLAY=:" + std::to_string(display),
                                                                   "XDG_CONFIG_HOME=" + dir_.File("config")});
    const bool answered = MprisClient::RunUntil(
        [&] {
          return client.Bus().interface()->isServiceRegistered(kMprisService).value() &&
                 client.Get(kPlayerInterface, "PlaybackStatus").isValid();
        },
        30000);
    return answered ? std::move(window) : nullptr;
  }
};

// Another client of the display: finds a process's windows and destroys them.
class XClient {
 public:
  explicit XClient(int display) : c_(xcb_connect((":" + std::to_string(display)).c_str(), nullptr)) {}
  ~XClient() { xcb_disconnect(c_); }
  bool Connected() const { return xcb_connection_has_error(c_) == 0; }

  // The mapped top-level windows of process pid, with their titles.
  std::vector<std::pair<xcb_window_t, std::string>> Windows(int pid) {
    std::vector<std::pair<xcb_window_t, std::string>> found;
    const xcb_atom_t pidAtom = Atom("_NET_WM_PID");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr), &free);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      const xcb_window_t w = children[i];
      std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attr(
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr), &free);
      if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      if (Property(w, pidAtom, XCB_ATOM_CARDINAL) != std::string(reinterpret_cast<const char*>(&pid), 4)) continue;
      found.emplace_back(w, Property(w, Atom("_NET_WM_NAME"), XCB_ATOM_ANY));
    }
    return found;
  }

  // A press and release of the key that types `keysym`, sent to window w, which first gets the
  // keyboard (as a click on it would give it; no window manager runs).
  bool SendKey(xcb_window_t w, uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> map(
        xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr), &free);
    if (!map) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int k = 0; k < count; ++k) {
      if (per == 0 || syms[k * per] != keysym) continue;
      const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
      xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
      for (uint8_t type : {uint8_t{XCB_KEY_PRESS}, uint8_t{XCB_KEY_RELEASE}}) {
        xcb_key_press_event_t e{};
        e.response_type = type;
        e.detail = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        e.root = root;
        e.event = w;
        e.child = XCB_NONE;
        e.same_screen = 1;
        e.event_x = e.event_y = 10;
        xcb_send_event(c_, 0, w, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&e));
      }
      xcb_flush(c_);
      return true;
    }
    return false;
  }

  // As a tool that destroys windows does: XDestroyWindow from outside the program.
  void Destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    xcb_flush(c_);
  }

 private:
  xcb_atom_t Atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr), &free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
  std::string Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, 1024), nullptr), &free);
    if (!r) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<size_t>(xcb_get_property_value_length(r.get())));
  }
  xcb_connection_t* c_;
};

// True once process pid has ended (a zombie waiting for Wait), within ms milliseconds.
bool EndsWithin(int pid, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(DisplayLost, EndsTheProgramAsClosingItDoes) {
  if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  MprisClient client;
  if (!client.Connected()) GTEST_SKIP() << "no session bus: run the test under dbus-run-session";
  const int display = 200 + static_cast<int>(getpid() % 600);
  const std::unique_ptr<Child> xvfb = StartXvfb(display);
  ASSERT_NE(xvfb, nullptr) << "Xvfb did not start";

  const std::unique_ptr<Child> window = StartWindow(client, display);
  ASSERT_NE(window, nullptr) << "the window never answered on the bus";
  client.Set(kPlayerInterface, "Volume", 0.42);
  xvfb->Signal(SIGTERM);
  xvfb->Wait();
  const ChildResult r = window->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::ifstream in(dir_.File("config/mvplayer/mvplayer.conf"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("volume=8"), std::string::npos) << text.str();
}

TEST_F(DisplayLost, AWindowDestroyedFromOutsideEndsTheProgramButTheQueueWindowOnlyHides) {
  if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  MprisClient client;
  if (!client.Connected()) GTEST_SKIP() << "no session bus: run the test under dbus-run-session";
  const int display = 200 + static_cast<int>((getpid() + 300) % 600);
  const std::unique_ptr<Child> xvfb = StartXvfb(display);
  ASSERT_NE(xvfb, nullptr) << "Xvfb did not start";

  // The queue window was left open last time, so it opens with the main window.
  std::filesystem::create_directories(dir_.File("config/mvplayer"));
  std::ofstream(dir_.File("config/mvplayer/mvplayer.conf")) << "[General]\nqueueWindow=1\n";
  const std::unique_ptr<Child> window = StartWindow(client, display);
  ASSERT_NE(window, nullptr) << "the window never answered on the bus";
  XClient x(display);
  ASSERT_TRUE(x.Connected());
  std::vector<xcb_window_t> queue;
  std::vector<xcb_window_t> main;
  ASSERT_TRUE(MprisClient::RunUntil(
      [&] {
        queue.clear();
        main.clear();
        for (const auto& [w, title] : x.Windows(window->pid()))
          (title.find("Queue") != std::string::npos ? queue : main).push_back(w);
        return queue.size() == 1 && main.size() == 1;
      },
      10000))
      << queue.size() << " queue windows, " << main.size() << " main windows";

  x.Destroy(queue[0]);
  EXPECT_FALSE(EndsWithin(window->pid(), 1500)) << "the queue window's loss ended the program";
  // The program still answers, and the volume set now is kept at the end.
  client.Set(kPlayerInterface, "Volume", 0.42);
  EXPECT_TRUE(MprisClient::RunUntil([&] { return client.Get(kPlayerInterface, "Volume").toDouble() > 0.4; }, 5000));
  // Q brings it back, in a new X window.
  ASSERT_TRUE(x.SendKey(main[0], 'q'));
  std::vector<xcb_window_t> again;
  EXPECT_TRUE(MprisClient::RunUntil(
      [&] {
        again.clear();
        for (const auto& [w, title] : x.Windows(window->pid()))
          if (title.find("Queue") != std::string::npos) again.push_back(w);
        return again.size() == 1 && again[0] != queue[0];
      },
      5000))
      << "the queue window did not come back";
  ASSERT_TRUE(x.SendKey(main[0], 'q'));  // and closes it again, as it was when the program ends

  x.Destroy(main[0]);
  const bool ended = EndsWithin(window->pid(), 10000);
  if (!ended) window->Signal(SIGKILL);
  const ChildResult r = window->Wait();
  ASSERT_TRUE(ended) << "still running after its window was destroyed";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("XCB error"), std::string::npos) << r.err;
  std::ifstream in(dir_.File("config/mvplayer/mvplayer.conf"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("volume=8"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("queueWindow=0"), std::string::npos) << "the destroyed queue window counts as closed";
  xvfb->Signal(SIGTERM);
  xvfb->Wait();
}

}  // namespace
