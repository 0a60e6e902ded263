/*
 * Encodes samples to WAV in memory and reads the bytes back at fixed offsets: first the 44-byte
 * header, then the 16-bit samples that follow it. Numbers are read as little-endian, as the format
 * stores them.
 */
#include "quorvel/core/audio/WavWriter.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;

namespace {

TEST(WavWriterTest, WavHeader) {
    const auto wav = WavWriter::encode16kMono(std::vector<float>(16000, 0.0f));
    ASSERT_TRUE(wav);
    // 44 header bytes plus 16000 samples of 2 bytes each.
    ASSERT_EQ(wav->size(), 32044);
    const char* p = wav->constData();
    auto u32 = [&](int at) { return qFromLittleEndian<quint32>(p + at); };
    auto u16 = [&](int at) { return qFromLittleEndian<quint16>(p + at); };
    EXPECT_EQ(wav->left(4), "RIFF");
    // The RIFF size leaves out the 8 bytes up to and including itself: 32044 - 8.
    EXPECT_EQ(u32(4), 32036u);
    EXPECT_EQ(wav->mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), 1u);
    EXPECT_EQ(u32(24), 16000u);
    EXPECT_EQ(u32(28), 32000u);
    EXPECT_EQ(u16(32), 2u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(wav->mid(36, 4), "data");
    EXPECT_EQ(u32(40), 32000u);

    // No samples still give a complete header, with a RIFF size of 44 - 8 = 36.
    const auto empty = WavWriter::encode16kMono({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 44);
    EXPECT_EQ(qFromLittleEndian<quint32>(empty->constData() + 4), 36u);
    EXPECT_EQ(qFromLittleEndian<quint32>(empty->constData() + 40), 0u);
}

struct SampleCase {
    float x;
    qint16 expected;
};

TEST(WavWriterTest, SamplesAreClipped) {
    // Samples are scaled by 32767 and cut towards zero: 0.5 gives 16383.5 and so 16383, -0.5 gives
    // -16383. The range is symmetric, so -32768 does not occur, and NaN comes out as the maximum.
    const SampleCase cases[] = {
        {1.0f, 32767},   {2.0f, 32767},   {std::nanf(""), 32767},
        {-1.0f, -32767}, {-3.0f, -32767}, {0.5f, 16383},
        {-0.5f, -16383}, {0.0f, 0},       {0.99999f, 32766},
    };
    std::vector<float> samples;
    for (const auto& c : cases)
        samples.push_back(c.x);
    const auto wav = WavWriter::encode16kMono(samples);
    ASSERT_TRUE(wav);
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(qFromLittleEndian<qint16>(wav->constData() + 44 + 2 * i), cases[i].expected) << cases[i].x;
}

} // namespace
