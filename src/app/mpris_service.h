// The window on the session bus: the desktop's media-player interface (the media keys, the
// sound applet) at /org/mpris/MediaPlayer2 under the name org.mpris.MediaPlayer2.mvplayer.
// Every call it takes goes through TApp's dispatch table, as a click on the matching control
// would, so the window, the engine and the bus never disagree; after each event it compares
// what it last told the bus with what holds now and signals the changes. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/t_object.h"

struct AppState;

inline constexpr char kMprisService[] = "org.mpris.MediaPlayer2.mvplayer";
inline constexpr char kMprisPath[] = "/org/mpris/MediaPlayer2";

class MprisService final : public TObject {
 public:
  // Registers state's window (its App must exist) on the session bus under kMprisService or,
  // when another window holds that name, under kMprisService + ".instance<pid>". Null when
  // there is no session bus.
  static std::unique_ptr<MprisService> Register(AppState& state);
  ~MprisService() override;
  MprisService(const MprisService&) = delete;
  MprisService& operator=(const MprisService&) = delete;

  // The bus name it holds.
  std::string ServiceName() const;

 private:
  class BusObject;
  explicit MprisService(AppState& state);
  static TObject* AfterEvent(int id, TObject* data, TObject* context);

  std::unique_ptr<BusObject> object_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
