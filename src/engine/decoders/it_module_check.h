// The IT check behind ModuleValidator: a 192-byte header, the order list and offset tables,
// optional MIDI macros, then instruments, sample headers, patterns and sample data anywhere
// after them.
#pragma once

#include "engine/decoders/module_scan.h"

// True when the input is an IT module DUMB's reader loads safely; adds its memory to the scan.
bool CheckItModule(ModuleScan& scan);
