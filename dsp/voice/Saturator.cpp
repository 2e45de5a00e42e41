/*
 * Saturates one frequency band on up to two lanes. It adds the amount-scaled difference between
 * the clipped band and the clean band to the dry input, passing it through a DC blocker. prepare
 * derives the smoothing and DC coefficients, designs the focus low-pass and builds a makeup table
 * indexed by effective drive. updateBlock applies amount, focus and drive, and ramps focus and
 * drive changes across that block's frames. process smooths the amount on each call and steps the
 * drive ramp; it recomputes effDrive and comp only when one of those moved. processFrames runs the
 * same arithmetic two lanes at a time once every control has settled.
 */
#include "dsp/voice/Saturator.h"

#include "dsp/common/LaneVector.h"

#include <algorithm>
#include <cmath>

namespace brindlecot::dsp {

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
}

Saturator::Saturator(int mode)
{
    // Default construction prepares for 48 kHz, 20 ms amount smoothing and a 10 Hz DC cutoff.
    prepare(48000.0, 0.02f, 10.0f, mode);
}

void Saturator::prepare(double hostSampleRate, float amountSeconds, float dcCutoffHz, int saturationMode)
{
    sampleRate_ = std::isfinite(hostSampleRate) ? static_cast<float>(std::max(1.0, hostSampleRate)) : 1.0f;
    amountTime_ = amountSeconds;
    dcCutoff_ = dcCutoffHz;
    mode_ = saturationMode;
    const double fs = sampleRate_;
    // This is a per-sample one-pole coefficient; 20 ms at 48 kHz gives 1 - exp(-1/960) ≈ 0.00104.
    amountCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (std::max(1e-6, double(amountTime_)) * fs)));
    // The DC blocker pole comes from the cutoff clamped to [0.1, 200] Hz; 10 Hz at 48 kHz gives
    // 1/(1 + 0.001309) ≈ 0.9987.
    dcCoef_ = static_cast<float>(1.0 / (kTwoPi * std::clamp(double(dcCutoff_), 0.1, 200.0) / fs + 1.0));
    // Drive is carried as sqrt((drive - 1)/79), so a drive of 1 maps to 0, 80 maps to 1 and 20
    // maps to about 0.490. Ramps are linear in this value, not in drive.
    driveNorm_ = driveNormTarget_ = std::sqrt((drive_ - 1.0f) / 79.0f);
    driveRemaining_ = 0;
    rampSamples_ = 1;
    designFocus();
    buildMakeup();
    gainsAmount_ = gainsDriveNorm_ = -1.0f; // the makeup table may have changed
    reset();
}

void Saturator::buildMakeup()
{
    // In mode 1 every entry is 1, so the compensation reduces to 1/effDrive.
    if (mode_ == 1) {
        makeup_.fill(1.0f);
        return;
    }
    // Entry i stands for a drive of (i/64)^2 * 79 + 1, running from 1 at i = 0 to 80 at i = 64,
    // with 20.75 at i = 32. A 64-point sine at kMakeupAmplitude times that drive is shaped and
    // divided by the drive, and the reciprocal of its fundamental gain is stored. A gain near zero
    // stores 1 instead.
    for (int i = 0; i < kMakeupEntries; ++i) {
        const double r64 = i / 64.0;
        const double m = r64 * r64 * 79.0 + 1.0;
        double s = 0.0;
        for (int j = 0; j < 64; ++j) {
            const double phase = std::sin((j + 0.5) * kTwoPi / 64.0);
            const float arg = static_cast<float>(phase * kMakeupAmplitude * m);
            s += static_cast<double>(saturationShaper(arg)) / m * phase;
        }
        // Fundamental amplitude relative to the input amplitude (first Fourier sine coefficient).
        const double r = 2.0 * s / 64.0 / kMakeupAmplitude;
        makeup_[static_cast<size_t>(i)] = r > 1e-6 ? static_cast<float>(1.0 / r) : 1.0f;
    }
}

void Saturator::designFocus()
{
    const BiquadCoefficients c = designFilter(FilterType::LowPass, focus_, 0.70710678f, sampleRate_);
    // rampSamples_ is 1 outside updateBlock, so prepare and a direct setFocus put the design in
    // force at once.
    for (auto& f : focusFilter_)
        f.rampTo(c, rampSamples_);
}

void Saturator::clearLanes()
{
    for (auto& d : dc_)
        d = DcState {};
    for (auto& f : focusFilter_)
        f.reset();
}

void Saturator::reset()
{
    // Snapping the amount means no fade follows a reset, so a caller that wants a value in force
    // must set the target before resetting.
    amount_ = amountTarget_;
    clearLanes();
}

void Saturator::setChannelLanes(int lanes)
{
    // The count is clamped to [1, kMaxLanes], and an unchanged capacity keeps the running state.
    const uint64_t n = static_cast<uint64_t>(std::clamp(lanes, 1, kMaxLanes));
    if (n == laneCapacity_)
        return;
    laneCapacity_ = n;
    activeLanes_ = n;
    clearLanes();
}

void Saturator::syncLanes(int active)
{
    const uint64_t n = static_cast<uint64_t>(std::clamp(active, 1, kMaxLanes));
    // Lanes that become active take lane 0's DC state and focus filter, so they continue without a
    // step.
    for (uint64_t l = activeLanes_; l < n; ++l) {
        dc_[l] = dc_[0];
        focusFilter_[l] = focusFilter_[0];
    }
    activeLanes_ = n;
}

bool Saturator::lanesEqual() const
{
    for (uint64_t l = 1; l < laneCapacity_ && l < kMaxLanes; ++l) {
        const float a[2] = {dc_[l].previousInput, dc_[l].previousOutput};
        const float b[2] = {dc_[0].previousInput, dc_[0].previousOutput};
        // The DC floats are compared bit for bit, and the focus filters through sameAs.
        if (!sameBits(a, b, 2) || !focusFilter_[l].sameAs(focusFilter_[0]))
            return false;
    }
    return true;
}

void Saturator::setAmount(double value)
{
    amountTarget_ = std::isfinite(value) ? static_cast<float>(std::clamp(value, 0.0, 1.0)) : 0.0f;
}

void Saturator::setFocus(double focusHz)
{
    // A non-finite focus opens the filter, and any other value is clamped to [200, 20000] Hz. The
    // filter is redesigned only when the value actually changes.
    const float f
        = std::isfinite(focusHz) ? static_cast<float>(std::clamp(focusHz, 200.0, 20000.0)) : kOpenFocusHz;
    if (f != focus_) {
        focus_ = f;
        designFocus();
    }
}

void Saturator::setDrive(double driveLinear)
{
    // A non-finite drive becomes 20, and any other value is clamped to [1, 80].
    drive_ = std::isfinite(driveLinear) ? static_cast<float>(std::clamp(driveLinear, 1.0, 80.0)) : 20.0f;
    driveNormTarget_ = std::sqrt((drive_ - 1.0f) / 79.0f);
    // Outside updateBlock, or with an unchanged value, the drive snaps. Otherwise process moves it
    // linearly over rampSamples_ calls; for example, 0 to 0.49 over 64 frames is a step of about
    // 0.00766.
    if (rampSamples_ <= 1 || driveNormTarget_ == driveNorm_) {
        driveNorm_ = driveNormTarget_;
        driveRemaining_ = 0;
    } else {
        driveNormStep_ = (driveNormTarget_ - driveNorm_) / static_cast<float>(rampSamples_);
        driveRemaining_ = rampSamples_;
    }
}

bool Saturator::updateBlock(double amountValue, double focusHz, double driveLinear, int nFrames)
{
    // rampSamples_ is raised only for the three setters below and then restored to 1, so later
    // direct calls snap.
    rampSamples_ = std::max(1, nFrames);
    setAmount(amountValue);
    setFocus(focusHz);
    setDrive(driveLinear);
    rampSamples_ = 1;
    // Entering idle calls reset, which snaps the amount to its target of 0 and clears the lanes
    // once.
    const bool idle = !(amountTarget_ > 0.0f) && amount_ <= 1e-6f;
    if (idle && !idle_)
        reset();
    idle_ = idle;
    return idle_;
}

void Saturator::process(float* lane, int count)
{
    // The amount is smoothed once per call, which means once per frame.
    amount_ += (amountTarget_ - amount_) * amountCoef_;
    if (std::fabs(amountTarget_ - amount_) < 1e-6f)
        amount_ = amountTarget_;
    const int n = std::min(count, kMaxLanes);
    // While the amount is effectively 0, the lanes pass through with any non-finite input zeroed.
    // The DC and focus states are cleared on every frame, so a later rise starts from rest.
    if (amount_ <= 1e-6f) {
        for (int l = 0; l < n; ++l) {
            dc_[static_cast<size_t>(l)] = DcState {};
            focusFilter_[static_cast<size_t>(l)].reset();
            if (!std::isfinite(lane[l]))
                lane[l] = 0.0f;
        }
        return;
    }

    // The ramp advances one step per call, and the final step assigns the target exactly instead
    // of accumulating float error.
    if (driveRemaining_ > 0)
        driveNorm_ = --driveRemaining_ == 0 ? driveNormTarget_ : driveNorm_ + driveNormStep_;
    // The gains are recomputed only when the amount or the drive moved; gainsAmount_ = -1 forces
    // the first computation.
    if (amount_ != gainsAmount_ || driveNorm_ != gainsDriveNorm_) {
        gainsAmount_ = amount_;
        gainsDriveNorm_ = driveNorm_;
        // (drive - 1) = driveNorm^2 * 79, so the drive in force follows its ramp.
        effDrive_ = driveNorm_ * driveNorm_ * 79.0f * amount_ * amount_ + 1.0f;
        // (idx/64)^2 * 79 + 1 equals effDrive, so the table is read at the drive actually used.
        const float idx = std::clamp(amount_ * driveNorm_, 0.0f, 1.0f) * 64.0f;
        // Example with amount 1 and drive 20: idx ≈ 31.39, so entries 31 and 32 are blended at
        // 0.39, and effDrive is about 20. At idx = 64 both reads use entry 64.
        const int i = std::min(static_cast<int>(idx), kMakeupEntries - 1);
        const float m0 = makeup_[static_cast<size_t>(i)];
        const float m1 = makeup_[static_cast<size_t>(std::min(i + 1, kMakeupEntries - 1))];
        // Dividing by effDrive brings the driven clip back to the input level, and the
        // interpolated makeup then restores the test sine's fundamental.
        comp_ = (m0 + (m1 - m0) * (idx - static_cast<float>(i))) / effDrive_;
    }
    const float effDrive = effDrive_;
    const float comp = comp_;
    // A focus at kOpenFocusHz bypasses the low-pass entirely.
    const bool filtered = focus_ < kOpenFocusHz;

    for (int l = 0; l < n; ++l) {
        const float u = std::isfinite(lane[l]) ? lane[l] : 0.0f;
        Biquad& f = focusFilter_[static_cast<size_t>(l)];
        float band = filtered ? f.process(u) : u;
        if (!std::isfinite(band)) {
            f.reset(); // an overflowed focus filter would stay non-finite
            band = 0.0f;
        }
        if (mode_ == 1)
            band = u - band;
        const float b = std::isfinite(band) ? band : 0.0f;
        const float wet = saturationShaper(b * effDrive) * comp;
        // With b equal to band, d = amount * (wet - b), so only the saturator's change reaches the
        // untouched input u.
        const float d = amount_ * (wet - b) + b - band;
        DcState& s = dc_[static_cast<size_t>(l)];
        // This is a first-order DC blocker, y = c * (d - previous d + previous y). A non-finite
        // result clears that lane's state and adds nothing.
        float y = (d + s.previousOutput - s.previousInput) * dcCoef_;
        if (!std::isfinite(y)) {
            s = DcState {};
            y = 0.0f;
        } else {
            s.previousInput = d;
            s.previousOutput = y;
        }
        lane[l] = u + y;
    }
}

namespace {

using namespace lanes;

// saturationShaper on every lane, operation for operation.
inline F4 shaper4(F4 x)
{
    const F4 limit = {1e9f, 1e9f, 1e9f, 1e9f};
    // Lanes that are non-finite or exactly zero yield 0, matching the scalar early return.
    const I4 keep = finiteMask(x) & (x != F4 {});
    const F4 v = x < -limit ? -limit : (x > limit ? limit : x);
    const F4 x2 = v * v;
    const F4 root = __builtin_ia32_sqrtps(1.0f + 0.4386f * x2);
    const F4 den = 1.0f + 0.9064516f * x2;
    return select(keep, (v * den + 0.093f * x2 * root) / (root * den), F4 {});
}

} // namespace

void Saturator::processFrames(float* frames, int count, int stride, int nFrames)
{
    // The controls count as settled when the amount sits on a nonzero target, no drive ramp is
    // running and neither focus filter is still ramping its coefficients.
    const bool settled = amount_ == amountTarget_ && amount_ > 1e-6f && driveRemaining_ == 0
        && focusFilter_[0].remaining == 0 && focusFilter_[1].remaining == 0;
    if (count != 2 || activeLanes_ != 2 || !settled) {
        for (int i = 0; i < nFrames; ++i)
            process(frames + i * stride, count);
        return;
    }
    // The per-frame control work of process() with settled controls: the amount stays, the drive
    // stays, so effDrive and comp are the cached ones (computed here if not yet).
    float first[2] = {frames[0], frames[1]};
    // The first frame goes through process, which does the per-frame control work once. Because
    // the controls are settled, effDrive and comp then hold for the remaining frames.
    process(first, 2);
    frames[0] = first[0];
    frames[1] = first[1];
    const F4 effDrive = {effDrive_, effDrive_, effDrive_, effDrive_};
    const F4 comp = {comp_, comp_, comp_, comp_};
    const float amount = amount_;
    const float dcCoef = dcCoef_;
    const bool filtered = focus_ < kOpenFocusHz;
    BiquadPair focus(focusFilter_[0], focusFilter_[1]);
    // The DC states of lanes 0 and 1 occupy the first two vector lanes, and the other lanes start
    // at 0.
    F4 previousInput = {dc_[0].previousInput, dc_[1].previousInput, 0.0f, 0.0f};
    F4 previousOutput = {dc_[0].previousOutput, dc_[1].previousOutput, 0.0f, 0.0f};
    for (int i = 1; i < nFrames; ++i) {
        float* frame = frames + i * stride;
        const F4 u = select(finiteMask(loadPair(frame)), loadPair(frame), F4 {});
        F4 band = filtered ? focus.process(u) : u;
        const I4 bandFinite = finiteMask(band);
        // Only lanes with a non-finite band are reset, as in the scalar path.
        focus.resetWhereNot(bandFinite); // an overflowed focus filter starts afresh
        band = select(bandFinite, band, F4 {});
        if (mode_ == 1)
            band = u - band;
        const F4 b = select(finiteMask(band), band, F4 {});
        const F4 wet = shaper4(b * effDrive) * comp;
        const F4 d = amount * (wet - b) + b - band;
        F4 y = (d + previousOutput - previousInput) * dcCoef;
        const I4 yFinite = finiteMask(y);
        // A non-finite output clears that lane's DC state and writes the dry input unchanged.
        previousInput = select(yFinite, d, F4 {});
        previousOutput = select(yFinite, y, F4 {});
        y = select(yFinite, y, F4 {});
        storePair(frame, u + y);
    }
    // The vector states are written back so that the next scalar or vector call continues from
    // them.
    focus.storeStates(focusFilter_[0], focusFilter_[1]);
    for (size_t l = 0; l < 2; ++l) {
        dc_[l].previousInput = previousInput[l];
        dc_[l].previousOutput = previousOutput[l];
    }
}

double Saturator::focusResponseDb(double frequencyHz) const
{
    return responseDb(focusFilter_[0].coefficients(), frequencyHz, sampleRate_);
}

} // namespace brindlecot::dsp
