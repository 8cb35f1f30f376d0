// SndfilePlayer beyond the decoder contract (decoder_contract_test.cpp): block codecs whose file
// shrinks while they play stop where the bytes end, and say so.
#include "engine/decoders/sndfile_player.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "source_drain.h"
#include "support/codecs/sndfile_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

// libsndfile measures the file once; past a cut it hands out the last ADPCM block again and
// again (a buzz at the block rate, played to the length the header gave). The source stops at
// the cut instead: nothing more than the bytes that were there, and "cut short".
TEST(SndfilePlayer, ABlockCodecCutWhilePlayingStopsAtTheCut) {
  for (const int codec : {SF_FORMAT_IMA_ADPCM, SF_FORMAT_MS_ADPCM}) {
    SCOPED_TRACE(codec == SF_FORMAT_IMA_ADPCM ? "IMA ADPCM" : "MS ADPCM");
    SndfileEncoding e;
    e.format = SF_FORMAT_WAV | codec;
    e.channels = 1;
    e.sampleRate = 22050;
    e.frames = 22050 * 20;
    const std::vector<uint8_t> file = EncodeSndfile(e);
    ASSERT_FALSE(file.empty());
    TempDir dir;
    const std::string path = dir.File("adpcm.wav");
    ASSERT_TRUE(WriteFile(path, file));
    SourceRef source(LoadSndfile(OpenFileStream(path)));
    ASSERT_TRUE(source);
    const int64_t length = source->GetLength(kUnitBytes);
    std::vector<uint8_t> got = Drain(*source, length / 4);
    // Half the bytes are left: 4 bits a sample, so about half of the 20 s.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(file.size() / 2)), 0);
    const std::vector<uint8_t> rest = Drain(*source);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(source->GetStatus(), 0);
    ASSERT_NE(source->fault.load(), nullptr) << "played " << got.size() << " of " << length << " bytes as if whole";
    EXPECT_STREQ(source->fault.load(), kFaultEndedEarly);
    EXPECT_LT(static_cast<int64_t>(got.size()), length * 55 / 100);
    EXPECT_GT(static_cast<int64_t>(got.size()), length * 40 / 100);
  }
}

}  // namespace
