// The --play tests' fixture: input WAV files in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_source.h"
#include "support/wav_writer.h"

class PlayCommand : public testing::Test {
 protected:
  std::string Wav(const std::vector<int16_t>& samples, uint16_t channels = 2, const char* name = "in.wav") {
    WavLayout layout;
    layout.channels = channels;
    const std::string path = dir_.File(name);
    EXPECT_TRUE(WriteFile(path, MakeWav(layout, SamplesToBytes(samples))));
    return path;
  }
  TempDir dir_;
};
