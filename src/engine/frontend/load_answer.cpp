/*
 * Builds and reads LoadAnswer's variant. The Returned alternative covers both not mine and
 * refused, told apart only by whether the reason is empty; the music alternative means accepted.
 * Refused turns an empty reason into "refused" so it never reads as not mine.
 */
#include "engine/frontend/load_answer.h"

#include <utility>

#include "engine/frontend/t_music.h"

LoadAnswer LoadAnswer::NotMine(MvStreamPtr stream) { return LoadAnswer(Returned{std::move(stream), {}}); }

LoadAnswer LoadAnswer::Refused(MvStreamPtr stream, std::string reason) {
  if (reason.empty()) reason = "refused";
  return LoadAnswer(Returned{std::move(stream), std::move(reason)});
}

LoadAnswer LoadAnswer::Accepted(TMusicPtr music) {
  if (!music) return NotMine(nullptr);
  return LoadAnswer(std::move(music));
}

LoadAnswer::Kind LoadAnswer::What() const {
  if (std::holds_alternative<TMusicPtr>(state_)) return Kind::kAccepted;
  return std::get<Returned>(state_).reason.empty() ? Kind::kNotMine : Kind::kRefused;
}

const std::string& LoadAnswer::Reason() const {
  static const std::string kNone;
  const Returned* back = std::get_if<Returned>(&state_);
  return back ? back->reason : kNone;
}

TMusicPtr LoadAnswer::TakeMusic() {
  TMusicPtr* music = std::get_if<TMusicPtr>(&state_);
  // A moved-from shared_ptr is null, so a second TakeMusic answers null.
  return music ? std::move(*music) : nullptr;
}

MvStreamPtr LoadAnswer::TakeStream() {
  Returned* back = std::get_if<Returned>(&state_);
  return back ? std::move(back->stream) : nullptr;
}
