/*
 * Runs the named format's check on a fresh ModuleScan, then takes its memory estimate and, if none
 * was kept before, its refusal.
 */
#include "engine/decoders/module_validator.h"

#include "engine/decoders/it_module_check.h"
#include "engine/decoders/mod_module_check.h"
#include "engine/decoders/s3m_module_check.h"
#include "engine/decoders/xm_module_check.h"

bool ModuleValidator::Accepts(ModuleFormat format) {
  memory_ = 0;
  if (!stream_) return false;
  ModuleScan scan(stream_);
  bool accepted = false;
  switch (format) {
    case ModuleFormat::kIt: accepted = CheckItModule(scan); break;
    case ModuleFormat::kXm: accepted = CheckXmModule(scan); break;
    case ModuleFormat::kMod: accepted = CheckModModule(scan); break;
    case ModuleFormat::kS3m: accepted = CheckS3mModule(scan); break;
  }
  memory_ = scan.memory();
  // Refusals are kept across calls, so the first format that recognised the input names the
  // reason.
  if (!refusal_) refusal_ = scan.refusal();
  return accepted;
}
