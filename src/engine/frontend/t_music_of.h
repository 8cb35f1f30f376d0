// TMusicOf<LoadFn>: the loader type of one file kind. LoadFn(stream, why) makes the kind's
// decoder, or answers null, saying why only for content of its own kind; everything else a
// loaded music does, TMusic does. Each kind's type is named in t_music_kinds.h and its loader
// registered by the format table (format_table.cpp).
#pragma once

#include <string>
#include <utility>

#include "engine/frontend/t_music.h"

template <auto LoadFn>
class TMusicOf final : public TMusic {
 public:
  // The kind's decoder on the stream: accepted, refused with the decoder's reason, or not
  // mine (load_answer.h). The origin plays no part.
  static LoadAnswer Loader(MvStreamPtr stream, const MusicOrigin& /*origin*/) {
    if (!stream) return LoadAnswer::NotMine(nullptr);
    std::string why;
    MvRef<IMvMusic> source = LoadFn(stream.get(), &why);
    return Answer<TMusicOf>(std::move(stream), std::move(source), std::move(why));
  }
};
