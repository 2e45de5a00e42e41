/*
 * Adds high-frequency air to up to two lanes. Once per block, updateBlock smooths the amount
 * toward the target from setAmount and works out the corner. If either one moved, it redesigns
 * both shelves of every lane and ramps the new coefficients across that block. For each sample,
 * the code runs the two-shelf cascade and adds only its difference from the dry sample, scaled by
 * a one-pole follower of the gate openness. prepare must run first, because it fixes the sample
 * rate, the time constants and a flat starting design. processFrames uses a two-lane vector path
 * once all four shelves have finished ramping, and otherwise calls process for each frame.
 */
#include "dsp/voice/AirStage.h"

#include "dsp/common/LaneVector.h"

#include <algorithm>
#include <cmath>

namespace brindlecot::dsp {

void AirStage::prepare(double hostSampleRate)
{
    // A non-finite rate falls back to 1 Hz and any rate below 1 is raised to 1, so later divisions
    // by sampleRate stay finite.
    sampleRate = std::isfinite(hostSampleRate) ? static_cast<float>(std::max(1.0, hostSampleRate)) : 1.0f;
    cornerFactor = kDefaultCornerFactor;
    maxShelfDb = 16.0f;
    amountTime = 0.02f;
    baseCorner = 8500.0f;
    nyquistFraction = 0.4f;
    // This is a one-pole coefficient for a 20 ms time constant counted in samples; at 48 kHz it is
    // 1 - exp(-1/960) ≈ 0.00104 per sample.
    followCoef = static_cast<float>(1.0 - std::exp(-1.0 / std::max(1.0, double(sampleRate) * 0.02)));
    lowPassEngaged = false;
    amount = 0.0f;
    // An amount of 0 gives A = 1, which is a flat shelf, and a one-sample ramp puts it in force at
    // once.
    design(cornerHz(), 0.0f, 1);
    designedAmount = -1.0f; // the first block designs for the parameters in force
    reset();
}

void AirStage::reset()
{
    for (auto& lane : lanes)
        lane.reset();
    amount = 0.0f;
    follow = 0.0f;
}

void AirStage::setChannelLanes(int count)
{
    // The count is clamped to [1, kMaxLanes], and an unchanged capacity leaves the running state
    // untouched.
    const uint64_t n = static_cast<uint64_t>(std::clamp(count, 1, kMaxLanes));
    if (n == laneCapacity)
        return;
    laneCapacity = n;
    activeLanes = n;
    reset();
}

void AirStage::syncLanes(int active)
{
    const uint64_t n = static_cast<uint64_t>(std::clamp(active, 1, kMaxLanes));
    // Lanes that become active take lane 0's filter state, so they continue without a transient.
    for (uint64_t l = activeLanes; l < n; ++l)
        lanes[l] = lanes[0];
    activeLanes = n;
}

bool AirStage::lanesEqual() const
{
    for (uint64_t l = 1; l < laneCapacity && l < kMaxLanes; ++l)
        if (!lanes[l].sameAs(lanes[0]))
            return false;
    return true;
}

void AirStage::setAmount(float value)
{
    amountTarget = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

float AirStage::cornerHz() const
{
    // Worked example at 48 kHz with the defaults: the cap is 19200 Hz and the reference is 8500
    // Hz, so the corner is 8500 * 0.85 = 7225 Hz. A factor of 4 would give 34000 Hz, which is held
    // at 19200 Hz.
    const float cap = std::max(1.0f, std::max(1.0f, sampleRate) * std::clamp(nyquistFraction, 0.05f, 0.49f));
    const float reference = lowPassEngaged ? std::max(1.0f, lowPassReference) : std::max(1.0f, baseCorner);
    return std::min(cap, reference * std::clamp(cornerFactor, 0.05f, 4.0f));
}

bool AirStage::updateBlock(
    double airCornerPercent, float lowPassCurrentHz, bool lowPassIsEngaged, int nFrames)
{
    if (std::isfinite(airCornerPercent))
        cornerFactor = std::clamp(static_cast<float>(airCornerPercent / 100.0), 0.05f, 4.0f);
    lowPassEngaged = lowPassIsEngaged;
    if (std::isfinite(lowPassCurrentHz))
        lowPassReference = std::max(1.0f, lowPassCurrentHz);

    const float corner = cornerHz();
    // This smooths at block rate. For example, 480 frames at 48 kHz is 10 ms against a 20 ms time
    // constant, so k = exp(-0.5) ≈ 0.61 and the amount covers about 39% of the remaining gap.
    const float k
        = std::exp(-(static_cast<float>(std::max(1, nFrames)) / sampleRate) / std::max(amountTime, 1e-6f));
    amount += (amountTarget - amount) * (1.0f - k);
    // Snapping to the target within 1e-5 lets the redesign test below stop firing once the
    // smoothing has arrived.
    if (std::fabs(amountTarget - amount) < 1e-5f)
        amount = amountTarget;
    if (corner != designedCorner || amount != designedAmount)
        design(corner, amount, std::max(1, nFrames)); // ramped across the block: no zipper

    // The stage is idle only when the target is 0 and the amount has decayed; lane state is
    // cleared once, on the transition into idle.
    const bool idle = !(amountTarget > 0.0f) && amount <= 1e-6f;
    if (idle && !idle_)
        reset();
    idle_ = idle;
    return idle_;
}

void AirStage::design(float corner, float designAmount, int rampSamples)
{
    // Each of the two cascaded shelves gives half of amount * maxShelfDb: A = 10^(gainDb/40).
    const float A = std::pow(10.0f, designAmount * 0.5f * maxShelfDb / 40.0f);
    // Both shelves share one design. At full amount with 16 dB, A = 10^(8/40) ≈ 1.585, which gives
    // 8 dB per shelf.
    const BiquadCoefficients c = designHighShelf(corner, A, sampleRate);
    for (auto& lane : lanes) {
        lane.shelf1.rampTo(c, rampSamples);
        lane.shelf2.rampTo(c, rampSamples);
    }
    designedCorner = corner;
    designedAmount = designAmount;
}

void AirStage::process(float* lane, int count, float openness)
{
    // Openness is clamped to [0, 1]. The follower tracks it even while the amount is negligible,
    // so it is current when the amount rises again.
    const float g = std::isfinite(openness) ? std::clamp(openness, 0.0f, 1.0f) : 0.0f;
    follow += (g - follow) * followCoef;
    if (amount <= 1e-6f)
        return;
    const int n = std::min(count, kMaxLanes);
    for (int l = 0; l < n; ++l) {
        AirLane& a = lanes[static_cast<size_t>(l)];
        const float x = std::isfinite(lane[l]) ? lane[l] : 0.0f;
        const float y = a.shelf2.process(a.shelf1.process(x));
        // Only the cascade's difference from the dry sample is added, so follow = 0 leaves the
        // lane unchanged.
        float added = (y - x) * follow;
        if (!std::isfinite(added)) {
            a.reset(); // an overflowed state would mute the shelf for good
            added = 0.0f;
        }
        lane[l] += added;
    }
}

void AirStage::processFrames(float* frames, int count, int stride, const float* openness, int nFrames)
{
    const AirLane& l0 = lanes[0];
    const AirLane& l1 = lanes[1];
    // The vector path needs the shelves of both lanes to have finished their coefficient ramps.
    // Otherwise, or with a lane count other than 2, or with a negligible amount, each frame goes
    // through process.
    const bool settled = l0.shelf1.remaining == 0 && l0.shelf2.remaining == 0 && l1.shelf1.remaining == 0
        && l1.shelf2.remaining == 0;
    if (count != 2 || amount <= 1e-6f || !settled) {
        for (int i = 0; i < nFrames; ++i)
            process(frames + i * stride, count, openness[i]);
        return;
    }
    using namespace lanes;
    BiquadPair shelf1(l0.shelf1, l1.shelf1);
    BiquadPair shelf2(l0.shelf2, l1.shelf2);
    // The follower runs in a local variable and is written back after the loop, together with both
    // pairs' filter states.
    float f = follow;
    for (int i = 0; i < nFrames; ++i) {
        const float o = openness[i];
        const float g = std::isfinite(o) ? std::clamp(o, 0.0f, 1.0f) : 0.0f;
        f += (g - f) * followCoef;
        float* frame = frames + i * stride;
        const F4 in = loadPair(frame);
        // Non-finite input lanes are replaced by 0 before filtering, as in process.
        const F4 x = select(finiteMask(in), in, F4 {});
        const F4 y = shelf2.process(shelf1.process(x));
        F4 added = (y - x) * f;
        const I4 ok = finiteMask(added);
        // The reset applies only to lanes whose contribution was non-finite; the other lane keeps
        // its state.
        shelf1.resetWhereNot(ok); // an overflowed state would mute the shelf for good
        shelf2.resetWhereNot(ok);
        added = select(ok, added, F4 {});
        storePair(frame, in + added);
    }
    follow = f;
    shelf1.storeStates(lanes[0].shelf1, lanes[1].shelf1);
    shelf2.storeStates(lanes[0].shelf2, lanes[1].shelf2);
}

double AirStage::responseDb(double frequencyHz) const
{
    // The result is doubled because the two cascaded shelves share lane 0's coefficients.
    return 2.0 * dsp::responseDb(lanes[0].shelf1.coefficients(), frequencyHz, sampleRate);
}

} // namespace brindlecot::dsp
