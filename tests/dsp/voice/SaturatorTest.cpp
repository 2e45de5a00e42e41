/*
 * Checks the saturator's makeup table, its shaper curve, its harmonic output in both modes, its
 * amount glide and idle state, its parameter clamps, its lane copying and its handling of
 * non-finite input. makeSaturator prepares a mono instance, applies one block update and then
 * resets, so each test starts at the target amount. run passes samples one at a time. The last
 * test compares frame-by-frame processing with chunked processFrames bit for bit.
 */
#include "dsp/voice/Saturator.h"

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

// Drive is given in dB and turned into a linear gain with 10^(dB/20); the reset after updateBlock
// makes the amount start at its target instead of gliding up from zero.
Saturator makeSaturator(int mode, double amount, double focusHz, double driveDb, double rate = kRate)
{
    Saturator s;
    s.prepare(rate, 0.02f, 10.0f, mode);
    s.setChannelLanes(1);
    s.updateBlock(amount, focusHz, std::pow(10.0, driveDb / 20.0));
    s.reset(); // start at the target amount
    return s;
}

std::vector<float> run(Saturator& s, const std::vector<float>& x)
{
    std::vector<float> y(x);
    for (float& v : y)
        s.process(&v, 1);
    return y;
}

} // namespace

TEST(Saturator, MakeupTableMatchesAnIndependentFourierComputation)
{
    const Saturator s = makeSaturator(0, 1.0, 2000.0, 30.0);
    const auto rows = referenceRows("makeup");
    // The reference holds 65 rows, each matched within a relative 2e-6; mode 1, top saturation,
    // applies no makeup, so every entry is 1.
    ASSERT_EQ(rows.size(), 65u);
    for (const auto& [i, v] : rows)
        EXPECT_NEAR(s.makeup(static_cast<int>(i)), v, v * 2e-6) << "entry " << i;
    const Saturator top = makeSaturator(1, 1.0, 8000.0, 30.0);
    for (int i = 0; i < Saturator::kMakeupEntries; ++i)
        EXPECT_EQ(top.makeup(i), 1.0f);
}

TEST(Saturator, ShaperIsNearlyLinearForSmallInputsAndSaturatesAsymmetrically)
{
    EXPECT_EQ(saturationShaper(0.0f), 0.0f);
    EXPECT_EQ(saturationShaper(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(saturationShaper(std::numeric_limits<float>::infinity()), 0.0f);
    // For small x the shaper acts as x + 0.093x², so 1e-3 gains 9.3e-8; NaN and infinity map to 0.
    EXPECT_NEAR(saturationShaper(1e-3f), 1e-3 + 0.093e-6, 1e-9);
    EXPECT_NEAR(saturationShaper(1e6f), 1.0 / std::sqrt(0.4386) + 0.093 / 0.9064516, 1e-5);
    // Large inputs level off at ±1/√0.4386 plus the same 0.093/0.9064516 offset, about +1.61 and
    // −1.41, so positive peaks saturate higher than negative ones.
    EXPECT_NEAR(saturationShaper(-1e6f), -1.0 / std::sqrt(0.4386) + 0.093 / 0.9064516, 1e-5);
}

TEST(Saturator, LeavesTheFundamentalOfAMinus22DbfsSineUnchangedAtEveryDrive)
{
    // 0.0794 is about −22 dBFS, and 38.0618 dB is 20·log10(80), the drive ceiling shown by the
    // clamp test; the makeup must hold the fundamental within 0.1 dB at every drive and at both
    // amounts.
    const double amplitude = 0.0794;
    const int frames = 48000;
    const std::vector<float> x = sineF(200.0, amplitude, kRate, frames);
    for (double driveDb : {0.0, 6.0, 12.0, 20.0, 30.0, 38.0618}) {
        for (double amount : {1.0, 0.5}) {
            Saturator s = makeSaturator(0, amount, 2000.0, driveDb);
            const std::vector<float> y = run(s, x);
            const double fundamental = amplitudeAt(y, 200.0, kRate, frames / 2);
            EXPECT_NEAR(toDb(fundamental / amplitude), 0.0, 0.1) << driveDb << " dB drive, amount " << amount;
        }
    }
}

TEST(Saturator, AddsSecondAndThirdHarmonicsWhenDriven)
{
    const int frames = 48000;
    const std::vector<float> x = sineF(200.0, 0.0794, kRate, frames);
    Saturator s = makeSaturator(0, 1.0, 2000.0, 30.0);
    const std::vector<float> y = run(s, x);
    const double h1 = amplitudeAt(y, 200.0, kRate, frames / 2);
    EXPECT_GT(amplitudeAt(y, 400.0, kRate, frames / 2) / h1, 0.01);
    EXPECT_GT(amplitudeAt(y, 600.0, kRate, frames / 2) / h1, 0.01);
    // The clean input has almost nothing at 400 Hz, so the harmonics measured above come from the
    // stage.
    EXPECT_LT(amplitudeAt(x, 400.0, kRate, frames / 2) / h1, 1e-5);
}

TEST(Saturator, StillSoftlyLimitsALoudBandAtZeroDecibelsOfDrive)
{
    const int frames = 48000;
    const std::vector<float> x = sineF(200.0, 1.0, kRate, frames);
    Saturator s = makeSaturator(0, 1.0, 2000.0, 0.0);
    const std::vector<float> y = run(s, x);
    // At drive 1 a full-scale sine still loses more than 0.6 dB of its fundamental to the shaper.
    EXPECT_LT(amplitudeAt(y, 200.0, kRate, frames / 2), 0.93);
}

TEST(Saturator, TopSaturationWithItsFocusFullyOpenAddsNothing)
{
    Saturator s = makeSaturator(1, 1.0, 20000.0, 38.0);
    const std::vector<float> x = sineF(5000.0, 0.5, kRate, 4800);
    const std::vector<float> y = run(s, x);
    for (size_t n = 0; n < x.size(); ++n)
        ASSERT_EQ(y[n], x[n]);
}

TEST(Saturator, TopSaturationDrivesTheBandAboveItsFocusFarHarderThanTheBandBelow)
{
    const int frames = 48000;
    // Third harmonics: 300 Hz well below an 8 kHz focus, 6 kHz well above a 2 kHz focus.
    Saturator low = makeSaturator(1, 1.0, 8000.0, 30.0);
    const std::vector<float> yl = run(low, sineF(300.0, 0.3, kRate, frames));
    const double lowHarmonic = amplitudeAt(yl, 900.0, kRate, frames / 2);
    Saturator high = makeSaturator(1, 1.0, 2000.0, 30.0);
    const std::vector<float> yh = run(high, sineF(6000.0, 0.3, kRate, frames));
    const double highHarmonic = amplitudeAt(yh, 18000.0, kRate, frames / 2);
    EXPECT_GT(highHarmonic, 0.3 * 1e-2);
    // Third harmonics land at 900 Hz and 18 kHz; the high one must exceed 1 % of the 0.3 input and
    // be ten times the low one.
    EXPECT_GT(highHarmonic, 10.0 * lowHarmonic);
}

TEST(Saturator, AtZeroAmountTheSignalIsBitIdentical)
{
    for (int mode : {0, 1}) {
        Saturator s = makeSaturator(mode, 0.0, 2000.0, 30.0);
        EXPECT_TRUE(s.idle());
        const std::vector<float> x = sineF(440.0, 0.8, kRate, 4800);
        const std::vector<float> y = run(s, x);
        for (size_t n = 0; n < x.size(); ++n)
            ASSERT_EQ(y[n], x[n]);
    }
}

TEST(Saturator, AmountGlidesPerSampleWithATwentyMillisecondTimeConstant)
{
    Saturator s = makeSaturator(0, 0.0, 2000.0, 30.0);
    EXPECT_FALSE(s.updateBlock(1.0, 2000.0, 31.6));
    float v = 0.0f;
    for (int n = 0; n < 960; ++n)
        s.process(&v, 1);
    // 960 samples are 20 ms at 48 kHz, so the per-sample glide from 0 stands at 1 − e⁻¹.
    EXPECT_NEAR(s.amount(), 1.0 - std::exp(-1.0), 1e-3);
}

TEST(Saturator, GoesIdleOnceTheAmountHasFadedAndClearsItsStates)
{
    Saturator s = makeSaturator(0, 1.0, 2000.0, 30.0);
    EXPECT_FALSE(s.idle());
    s.updateBlock(0.0, 2000.0, 31.6);
    EXPECT_FALSE(s.idle()); // still fading out
    float v = 0.2f;
    for (int n = 0; n < 48000; ++n)
        s.process(&v, 1);
    // One second is 50 time constants; the next updateBlock returns true for idle, and the amount
    // is exactly 0.
    EXPECT_TRUE(s.updateBlock(0.0, 2000.0, 31.6));
    EXPECT_EQ(s.amount(), 0.0f);
}

TEST(Saturator, FocusIsClampedAndDesignedAtFortyFivePercentOfTheSampleRate)
{
    const Saturator s = makeSaturator(1, 1.0, 16000.0, 30.0, 32000.0);
    EXPECT_EQ(s.focus(), 16000.0f);
    // At 32 kHz the stored focus stays at 16000 Hz, but the filter is designed at 0.45 × 32000 =
    // 14400 Hz, where it is 3 dB down; focus clamps up to 200 Hz, NaN becomes 20000 Hz, and drive
    // is held between 1 and 80.
    EXPECT_NEAR(s.focusResponseDb(14400.0), -3.0103, 0.01);
    EXPECT_EQ(makeSaturator(0, 1.0, 50.0, 30.0).focus(), 200.0f);
    EXPECT_EQ(makeSaturator(0, 1.0, std::nan(""), 30.0).focus(), 20000.0f);
    EXPECT_EQ(makeSaturator(0, 1.0, 2000.0, 60.0).drive(), 80.0f);
    EXPECT_EQ(makeSaturator(0, 1.0, 2000.0, -10.0).drive(), 1.0f);
}

TEST(Saturator, LanesCopyOnGrowAndCompareEqualForTheDualMonoPath)
{
    Saturator s = makeSaturator(0, 1.0, 2000.0, 30.0);
    s.setChannelLanes(2);
    float io[2] = {0.3f, -0.1f};
    s.process(io, 2);
    EXPECT_FALSE(s.lanesEqual());
    s.syncLanes(1);
    s.syncLanes(2);
    // Shrinking and growing copies lane 0 into lane 1; after that, identical input keeps the lanes
    // equal and gives identical outputs.
    EXPECT_TRUE(s.lanesEqual());
    io[0] = io[1] = 0.25f;
    s.process(io, 2);
    EXPECT_TRUE(s.lanesEqual());
    EXPECT_EQ(io[0], io[1]);
}

TEST(Saturator, NonFiniteInputBecomesSilenceAndNeverReachesTheOutput)
{
    Saturator s = makeSaturator(0, 1.0, 2000.0, 38.0);
    const float bad[]
        = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e38f};
    for (float b : bad) {
        float v = b;
        s.process(&v, 1);
        EXPECT_TRUE(std::isfinite(v));
    }
    float v = 0.1f;
    s.process(&v, 1);
    // A normal sample after the bad ones still comes out finite, so no non-finite value stayed in
    // the state.
    EXPECT_TRUE(std::isfinite(v));
}

TEST(Saturator, FramesOfTwoLanesGiveTheFrameByFrameBits)
{
    // Both modes with the focus filter working; different lanes; quiet, loud, huge and non-finite
    // samples; a drive and focus change mid-way (its ramp runs frame by frame) and an amount fade.
    for (const int mode : {0, 1}) {
        Saturator single, framed;
        for (Saturator* s : {&single, &framed}) {
            s->prepare(kRate, 0.02f, 10.0f, mode);
            s->setChannelLanes(2);
            s->updateBlock(0.8, 3000.0, std::pow(10.0, 30.0 / 20.0), 64);
            s->reset();
        }
        std::vector<float> x(2 * 4000);
        for (std::size_t n = 0; n < 4000; ++n) {
            const double t = static_cast<double>(n) / kRate;
            x[2 * n] = static_cast<float>(
                0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.05 * std::sin(2.0 * M_PI * 5100.0 * t));
            // Lane 1 bursts to amplitude 40 for 20 of every 700 frames, driving the shaper deep
            // into saturation.
            x[2 * n + 1] = static_cast<float>((n % 700 < 20 ? 40.0 : 0.2) * std::sin(2.0 * M_PI * 330.0 * t));
        }
        x[2 * 1000] = std::numeric_limits<float>::quiet_NaN();
        x[2 * 1500 + 1] = std::numeric_limits<float>::infinity();
        x[2 * 1700] = 3e38f;
        x[2 * 1701] = -3e38f;
        std::vector<float> expected = x, io = x;
        for (int block = 0; block < 4000 / 100; ++block) {
            // Drive drops from 30 to 12 dB at block 12, focus halves to 1500 Hz at block 20 and
            // amount falls to 0 at block 30, each inside a 100-frame block split 64 + 36.
            const double amount = block < 30 ? 0.8 : 0.0;
            const double driveDb = block < 12 ? 30.0 : 12.0;
            const double focus = block < 20 ? 3000.0 : 1500.0;
            single.updateBlock(amount, focus, std::pow(10.0, driveDb / 20.0), 100);
            framed.updateBlock(amount, focus, std::pow(10.0, driveDb / 20.0), 100);
            for (int i = 0; i < 100; ++i)
                single.process(&expected[static_cast<std::size_t>(2 * (100 * block + i))], 2);
            // Chunks of 64 and the rest, as the processing frame runs them.
            framed.processFrames(&io[static_cast<std::size_t>(2 * 100 * block)], 2, 2, 64);
            framed.processFrames(&io[static_cast<std::size_t>(2 * (100 * block + 64))], 2, 2, 36);
        }
        // memcmp compares bits, so the chunked outputs must match even where they come from
        // non-finite input.
        ASSERT_EQ(0, std::memcmp(io.data(), expected.data(), sizeof(float) * io.size())) << "mode " << mode;
        EXPECT_TRUE(framed.lanesEqual() == single.lanesEqual());
    }
}
