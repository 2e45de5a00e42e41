/*
 * Checks the air shelf stage against reference response tables, and checks its amount and openness
 * glides, its corner rules, its lane handling and its behaviour on non-finite input. settledAir
 * builds each stage in the order prepare, lane setup, setAmount, then many block updates, so the
 * amount glide has reached its target before anything is measured. measuredAirDb feeds a copy of
 * such a stage a steady sine and repeats the block update every 64 samples, as block-based
 * processing would.
 */
#include "dsp/voice/AirStage.h"

#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace brindlecot::dsp;
using namespace brindlecot::test;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

// 2000 blocks of 64 frames are 128000 samples, over 2.6 s at 48 kHz and far beyond the 20 ms
// glide, so the tests read a settled amount and corner; lowPassHz only moves the corner when
// lowPassEngaged is true.
AirStage settledAir(double rate, float amount, double cornerPercent, float lowPassHz = 20000.0f,
    bool lowPassEngaged = false, int lanes = 1)
{
    AirStage air;
    air.prepare(rate);
    air.setChannelLanes(lanes);
    air.syncLanes(lanes);
    air.setAmount(amount);
    for (int b = 0; b < 2000; ++b)
        air.updateBlock(cornerPercent, lowPassHz, lowPassEngaged, kBlock);
    return air;
}

// Gain in dB that the stage applies to a steady sine (block work every 64 samples).
double measuredAirDb(AirStage air, double frequencyHz, float openness, double rate = kRate)
{
    const int frames = static_cast<int>(rate);
    const std::vector<float> x = sineF(frequencyHz, 0.1, rate, frames);
    std::vector<float> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        if (n % kBlock == 0)
            air.updateBlock(air.cornerFactor * 100.0, air.lowPassReference, air.lowPassEngaged, kBlock);
        float v = x[n];
        air.process(&v, 1, openness);
        y[n] = v;
    }
    return toDb(amplitudeAt(y, frequencyHz, rate, frames / 2) / 0.1);
}

} // namespace

// At a 90 percent corner the designed corner is 0.9 × 8500 = 7650 Hz; the analytic responseDb must
// match each reference row within 0.01 dB, and the gain measured through process within 0.03 dB.
TEST(AirStage, AddsSixteenDecibelsAboveTheCornerAtFullAmountWithTheGateOpen)
{
    const AirStage air = settledAir(kRate, 1.0f, 90.0);
    EXPECT_FLOAT_EQ(air.amount, 1.0f);
    EXPECT_NEAR(air.designedCorner, 7650.0f, 0.01f);
    const auto rows = referenceRows("airshelf_7650_16db_48000");
    ASSERT_FALSE(rows.empty());
    for (const auto& [f, db] : rows) {
        EXPECT_NEAR(air.responseDb(f), db, 0.01) << f << " Hz";
        EXPECT_NEAR(measuredAirDb(air, f, 1.0f), db, 0.03) << f << " Hz";
    }
    EXPECT_NEAR(air.responseDb(23999.0), 16.0, 0.01);
}

TEST(AirStage, AddsNothingWhileThePhraseGateIsClosed)
{
    AirStage air = settledAir(kRate, 1.0f, 90.0);
    const std::vector<float> x = sineF(12000.0, 0.3, kRate, 9600);
    for (float v : x) {
        float y = v;
        air.process(&y, 1, 0.0f);
        ASSERT_EQ(y, v);
    }
}

TEST(AirStage, ShelfFollowsTheGateOpennessWithATwentyMillisecondTimeConstant)
{
    AirStage air = settledAir(kRate, 1.0f, 90.0);
    float v = 0.0f;
    for (int n = 0; n < 960; ++n)
        air.process(&v, 1, 1.0f);
    // 960 samples at 48 kHz are 20 ms, one time constant, so the follower rising from 0 toward 1
    // stands at 1 − e⁻¹ ≈ 0.632.
    EXPECT_NEAR(air.follow, 1.0 - std::exp(-1.0), 2e-3);
}

TEST(AirStage, CornerFollowsAirCornerOfTheBaseFrequencyOrOfTheEngagedLowPass)
{
    // The corner is a percent of the reference: 130 % of 8500 Hz gives 11050 Hz, and an engaged
    // 6000 Hz low-pass replaces the reference, 90 % of it giving 5400 Hz.
    EXPECT_NEAR(settledAir(kRate, 0.5f, 130.0).cornerHz(), 11050.0f, 0.01f);
    EXPECT_NEAR(settledAir(kRate, 0.5f, 90.0, 6000.0f, true).cornerHz(), 5400.0f, 0.01f);
    // A low-pass that is not engaged leaves the base frequency as the reference.
    EXPECT_NEAR(settledAir(kRate, 0.5f, 90.0, 6000.0f, false).cornerHz(), 7650.0f, 0.01f);
    // Capped at 0.4 of the sample rate.
    EXPECT_NEAR(settledAir(22050.0, 0.5f, 130.0).cornerHz(), 8820.0f, 0.01f);
    // The 0.4 cap also binds the low-pass reference: 15000 Hz is cut to 0.4 × 22050 = 8820 Hz, and
    // at 48 kHz 130 % of 18000 Hz, 23400 Hz, is cut to 19200 Hz.
    EXPECT_NEAR(settledAir(22050.0, 0.5f, 100.0, 15000.0f, true).cornerHz(), 8820.0f, 0.01f);
    EXPECT_NEAR(settledAir(kRate, 0.5f, 130.0, 18000.0f, true).cornerHz(), 19200.0f, 0.01f);
}

TEST(AirStage, ResetDesignsAFlatShelfAtTheDefaultCornerAndForcesADesignOnTheFirstBlock)
{
    AirStage air;
    air.prepare(kRate);
    EXPECT_NEAR(air.designedCorner, 0.85f * 8500.0f, 0.01f);
    EXPECT_NEAR(air.responseDb(15000.0), 0.0, 1e-6);
    // −1 marks that no amount has been designed yet, so the first updateBlock designs even for
    // amount 0.
    EXPECT_EQ(air.designedAmount, -1.0f);
    air.setAmount(0.0f);
    air.updateBlock(90.0, 20000.0f, false, kBlock);
    EXPECT_EQ(air.designedAmount, 0.0f);
    EXPECT_NEAR(air.designedCorner, 7650.0f, 0.01f);
}

TEST(AirStage, AmountGlidesAtBlockRateAndTheStageGoesIdleOnlyOnceItHasFallenToZero)
{
    AirStage air;
    air.prepare(kRate);
    air.setChannelLanes(1);
    air.setAmount(1.0f);
    EXPECT_FALSE(air.updateBlock(90.0, 20000.0f, false, 960));
    EXPECT_NEAR(air.amount, 1.0 - std::exp(-1.0), 1e-4); // one 20 ms block: one time constant
    for (int b = 0; b < 200; ++b)
        air.updateBlock(90.0, 20000.0f, false, kBlock);
    float v = 0.5f;
    air.process(&v, 1, 1.0f);
    EXPECT_NE(air.lanes[0].shelf1.z1, 0.0f);

    air.setAmount(0.0f);
    int blocks = 0;
    while (!air.updateBlock(90.0, 20000.0f, false, kBlock) && blocks < 10000)
        ++blocks;
    // More than 100 blocks of 64 frames pass before idle, so the stage waits for the amount to
    // fade; on idle the amount, the follower and the filter state are all zeroed.
    EXPECT_GT(blocks, 100); // not before the shelf has faded out
    EXPECT_EQ(air.amount, 0.0f);
    EXPECT_EQ(air.follow, 0.0f);
    EXPECT_EQ(air.lanes[0].shelf1.z1, 0.0f);
    EXPECT_TRUE(air.idle());
}

TEST(AirStage, LaneCopyOnGrowAndLaneCapacityChangeBehaveAsTheDualMonoPathNeeds)
{
    AirStage air = settledAir(kRate, 1.0f, 90.0, 20000.0f, false, 2);
    float io[2] = {0.3f, -0.2f};
    air.process(io, 2, 1.0f);
    // Two different samples leave the lanes in different states; shrinking to one lane and growing
    // back copies lane 0 into lane 1.
    EXPECT_FALSE(air.lanesEqual());
    air.syncLanes(1);
    air.syncLanes(2);
    EXPECT_TRUE(air.lanesEqual());
    air.setChannelLanes(1);
    EXPECT_EQ(air.amount, 0.0f);
    EXPECT_EQ(air.lanes[0].shelf1.z1, 0.0f);
}

TEST(AirStage, NonFiniteSamplesAndParametersLeaveTheOutputFinite)
{
    AirStage air = settledAir(kRate, 1.0f, 90.0);
    // A NaN corner and an infinite, disengaged low-pass leave the 7650 Hz corner of the settled
    // design.
    air.updateBlock(std::nan(""), std::numeric_limits<float>::infinity(), false, kBlock);
    EXPECT_NEAR(air.cornerHz(), 7650.0f, 0.01f);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), 3e38f, -3e38f, 0.1f};
    for (float b : bad) {
        float v = b;
        air.process(&v, 1, std::numeric_limits<float>::quiet_NaN());
        air.process(&v, 1, 1.0f);
        if (std::isfinite(b)) {
            EXPECT_TRUE(std::isfinite(v));
        }
    }
    float v = 0.1f;
    air.process(&v, 1, 1.0f);
    EXPECT_TRUE(std::isfinite(v));
}

TEST(AirStage, FramesOfTwoLanesGiveTheFrameByFrameBits)
{
    // A moving corner (its ramp runs frame by frame), a gate openness that rises and falls,
    // different lanes, and huge and non-finite samples.
    AirStage single = settledAir(kRate, 0.7f, 50.0, 20000.0f, false, 2);
    // One stage runs frame by frame, the other through processFrames in chunks of 40 and 24;
    // memcmp compares bits, so NaN outputs in the same places also count as equal.
    AirStage framed = settledAir(kRate, 0.7f, 50.0, 20000.0f, false, 2);
    constexpr int kFrames = 6400;
    std::vector<float> x(2 * kFrames), open(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        const double t = n / kRate;
        x[static_cast<size_t>(2 * n)] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 7000.0 * t));
        x[static_cast<size_t>(2 * n + 1)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 450.0 * t));
        open[static_cast<size_t>(n)] = static_cast<float>(0.5 + 0.5 * std::sin(2.0 * M_PI * 3.0 * t));
    }
    x[2 * 900] = std::numeric_limits<float>::quiet_NaN();
    x[2 * 1300 + 1] = 3e38f;
    open[2000] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> expected = x, io = x;
    for (int block = 0; block < kFrames / kBlock; ++block) {
        // The corner moves from 50 to 80 percent at block 40, so its ramp runs inside the chunks.
        const double corner = block < 40 ? 50.0 : 80.0;
        single.updateBlock(corner, 20000.0f, false, kBlock);
        framed.updateBlock(corner, 20000.0f, false, kBlock);
        const size_t at = static_cast<size_t>(block * kBlock);
        for (size_t i = 0; i < kBlock; ++i)
            single.process(&expected[2 * (at + i)], 2, open[at + i]);
        framed.processFrames(&io[2 * at], 2, 2, &open[at], 40);
        framed.processFrames(&io[2 * (at + 40)], 2, 2, &open[at + 40], kBlock - 40);
    }
    ASSERT_EQ(0, std::memcmp(io.data(), expected.data(), sizeof(float) * io.size()));
    EXPECT_EQ(framed.follow, single.follow);
}
