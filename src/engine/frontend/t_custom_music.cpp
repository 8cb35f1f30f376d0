#include "engine/frontend/t_custom_music.h"

TMusicPtr TCustomMusic::Loader(IMvStream* /*stream*/, const std::string& /*url*/, std::string* /*why*/) { return nullptr; }
