// The MOD check behind ModuleValidator: 31 sample headers and a format tag at 1080, or (with
// no known tag) the old layout of 15 sample headers and no tag. The reader accepts almost any
// file as the old layout, so that case must look like one: sane sample headers and pattern
// cells that hold notes.
#pragma once

#include "engine/decoders/module_scan.h"

// True when the input is a MOD DUMB's reader loads safely; adds its memory to the scan.
bool CheckModModule(ModuleScan& scan);
