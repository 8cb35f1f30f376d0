// The engine's UTF-8 helpers, for the readers of lists and cue sheets in the application: one
// encoder for tags and lists alike (see utf8_text.h).
#pragma once

#include "engine/core/utf8_text.h"
