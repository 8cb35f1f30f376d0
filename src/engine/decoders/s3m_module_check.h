// The S3M check behind ModuleValidator: a 96-byte header, the order list, paragraph pointers
// to sample headers and patterns.
#pragma once

#include "engine/decoders/module_scan.h"

// True when the input is an S3M module DUMB's reader loads safely; adds its memory to the scan.
bool CheckS3mModule(ModuleScan& scan);
