/*
 * Its loader declines every stream, handing it back to the registry.
 */
#include "engine/frontend/t_custom_music.h"

#include <utility>

LoadAnswer TCustomMusic::Loader(MvStreamPtr stream, const MusicOrigin& /*origin*/) { return LoadAnswer::NotMine(std::move(stream)); }
