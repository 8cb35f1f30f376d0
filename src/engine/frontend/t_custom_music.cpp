#include "engine/frontend/t_custom_music.h"

TMusicPtr TCustomMusic::Loader(IMvStream* /*stream*/, const std::string& /*url*/) { return nullptr; }
