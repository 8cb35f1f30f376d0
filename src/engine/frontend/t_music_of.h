// TMusicOf<LoadFn>: the loader type of one file kind. LoadFn(stream, why) makes the kind's
// decoder; everything else a loaded music does, TMusic does. Each kind's type is named in
// t_music_kinds.h and its loader registered by the format table (format_table.cpp).
#pragma once

#include <string>
#include <utility>

#include "engine/frontend/t_music.h"

template <auto LoadFn>
class TMusicOf final : public TMusic {
 public:
  // Answers a music that owns the stream, or null and leaves the stream to the next loader;
  // `why` as the decoder's loader sets it. The url text plays no part.
  static TMusicPtr Loader(IMvStream* stream, const std::string& /*url*/, std::string* why) {
    if (!stream) return nullptr;
    MvRef<IMvMusic> source = LoadFn(stream, why);
    return source ? Wrap<TMusicOf>(std::move(source), stream) : nullptr;
  }
};
