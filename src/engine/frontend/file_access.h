// The engine's one way of opening a name from outside, for the files the application reads and
// writes itself (the settings, the preset list): see OpenRegularFile.
#pragma once

#include "engine/core/regular_file.h"
