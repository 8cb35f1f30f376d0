// LoadAnswer: what a format type's loader answers when the registry offers it a stream.
//   not mine - the content is of another format; the stream comes back for the next loader.
//   refused  - the content is this loader's format but cannot be played; the reason (one line,
//              "WAV: 0 channels") and the stream come back.
//   accepted - the music, whose source owns the stream from now on.
// The stream travels by value: a loader holds it while it looks, and every answer but an
// acceptance hands it back.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "engine/decoders/mv_stream.h"

class MusicOrigin;
class TMusic;
using TMusicPtr = std::shared_ptr<TMusic>;

class LoadAnswer {
 public:
  enum class Kind { kNotMine, kRefused, kAccepted };

  static LoadAnswer NotMine(MvStreamPtr stream);
  // An empty reason is a fault of the loader; it reads as "refused" rather than as not mine.
  static LoadAnswer Refused(MvStreamPtr stream, std::string reason);
  // A null music is a fault of the loader; the answer reads as not mine, without a stream.
  static LoadAnswer Accepted(TMusicPtr music);

  Kind What() const;
  bool IsAccepted() const { return What() == Kind::kAccepted; }
  // The refusal's reason; "" for the other answers.
  const std::string& Reason() const;
  // The accepted music; null for the other answers. Moves it out.
  TMusicPtr TakeMusic();
  // The stream handed back; null after an acceptance. Moves it out.
  MvStreamPtr TakeStream();

 private:
  struct Returned {
    MvStreamPtr stream;
    std::string reason;  // empty when not mine
  };
  explicit LoadAnswer(std::variant<Returned, TMusicPtr> state) : state_(std::move(state)) {}
  std::variant<Returned, TMusicPtr> state_;
};

// A format type's loader. The origin says where the stream's bytes come from; most loaders
// need only the stream.
using MvLoaderFunc = LoadAnswer (*)(MvStreamPtr stream, const MusicOrigin& origin);
