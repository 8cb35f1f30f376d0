// The XM check behind ModuleValidator: a fixed header, then patterns, then each instrument
// followed by its sample headers and their data, all in sequence.
#pragma once

#include "engine/decoders/module_scan.h"

// True when the input is an XM module DUMB's reader loads safely; adds its memory to the scan.
bool CheckXmModule(ModuleScan& scan);
