/*
 * Runs one audio block per process call. It reads the parameters into block controls, settles the
 * lane count and the mono path, and updates each stage's block state. It then either copies the
 * input (full bypass) or runs the chain in chunks: input gain and high-pass, bleed gate and
 * meters, low-pass, air, ride, two saturators, feedback notches, output gain, limiter, and a
 * soft-bypass mix in double precision. After the chain it fills any extra output channels, feeds
 * the meter senders, and publishes atomics and a snapshot. onReset prepares every stage and must
 * precede process; resetAllState clears the running state after an initialisation failure and on
 * entry into full bypass.
 */
#include "engine/ProcessingFrame.h"

#include "dsp/DenormalGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace brindlecot {

namespace {

// Replaces NaN and infinities so that no non-finite value reaches a stage or the host.
inline float finiteOr(float x, float fallback)
{
    return std::isfinite(x) ? x : fallback;
}
inline double finiteOrZero(double x)
{
    return std::isfinite(x) ? x : 0.0;
}

// Block-level values derived from the parameter snapshot; while "Soft Bypass" is on the
// processed path relaxes toward the plain input (amounts 0, filters off, focus open).
struct BlockControls
{
    bool bypassOn;
    float inputGain;
    float outputGain;
    // This is the target of the bypass ramp: 1 drives the output fully to the dry input and 0
    // fully to the processed path.
    float bypassTarget;
    double bleedAmount; // not clamped
    float feedbackAmount;
    float airAmount;
    float rideStrengthDb;
    bool highPassOn;
    bool lowPassOn;
    // The percent is turned into a fraction (50 becomes 0.5); the saturator clamps it to [0, 1]
    // and reads non-finite values as 0.
    double saturationAmount;
    double topSaturationAmount;
    double saturationFocusHz;
    double topSaturationFocusHz;
};

// While soft bypass is on, every effect amount is 0, the filters are off and both saturation
// focuses sit at 20000 Hz, which is the saturator's open focus with the filter skipped.
BlockControls readControls(const ParameterValues& p)
{
    BlockControls c {};
    c.bypassOn = isOn(p[kSoftBypass]);
    c.inputGain = dbToGain(p[kInput]);
    c.outputGain = dbToGain(p[kOutput]);
    c.bypassTarget = c.bypassOn ? 1.0f : 0.0f;
    if (c.bypassOn) {
        c.bleedAmount = 0.0;
        c.feedbackAmount = 0.0f;
        c.airAmount = 0.0f;
        c.rideStrengthDb = 0.0f;
        c.highPassOn = c.lowPassOn = false;
        c.saturationAmount = c.topSaturationAmount = 0.0;
        c.saturationFocusHz = c.topSaturationFocusHz = 20000.0;
    } else {
        c.bleedAmount = p[kBleedReduction] / 100.0;
        c.feedbackAmount = percentToAmount(p[kFeedbackReduction]);
        c.airAmount = percentToAmount(p[kAir]);
        const double ride = p[kRideStrength];
        // Ride strength is limited to [0, 24] dB, and a non-finite value gives 0.
        c.rideStrengthDb = std::isfinite(ride) ? static_cast<float>(std::clamp(ride, 0.0, 24.0)) : 0.0f;
        c.highPassOn = isOn(p[kHighPassOn]);
        c.lowPassOn = isOn(p[kLowPassOn]);
        c.saturationAmount = p[kSaturation] / 100.0;
        c.topSaturationAmount = p[kTopSaturation] / 100.0;
        c.saturationFocusHz = p[kSaturationFocus];
        c.topSaturationFocusHz = p[kTopSaturationFocus];
    }
    return c;
}

// Returns 0 Hz when the high-pass is off, and the high-pass frequency otherwise.
float highPassReference(const ParameterValues& p)
{
    return isOn(p[kHighPassOn]) ? static_cast<float>(p[kHighPass]) : 0.0f;
}

} // namespace

ProcessingFrame::ProcessingFrame(uint64_t instanceNumber)
    : instanceNumber_(instanceNumber)
{ }

void ProcessingFrame::onReset(double sampleRate, const ParameterValues& p)
{
    // The reset counter and the sample rate are recorded even if preparation fails, and the
    // snapshot reports them.
    ++resetCount_;
    sampleRate_ = sampleRate;
    dspInitFailed_ = false;
    try {
        inputRamp_.prepare(sampleRate, dbToGain(p[kInput]));
        outputRamp_.prepare(sampleRate, dbToGain(p[kOutput]));
        bypassRamp_.prepare(sampleRate, isOn(p[kSoftBypass]) ? 1.0f : 0.0f);

        feedback_.prepare(sampleRate, instanceNumber_);
        feedback_.setAmount(percentToAmount(p[kFeedbackReduction]));

        // The meters return to their rest values, with the ride meter at its midpoint of 0.5.
        published.feedbackMeter.exchange(0.0f);
        published.rideMeter.exchange(0.5f);
        fullBypass_ = false;

        bleed_.prepare(sampleRate, highPassReference(p));

        reduction_.prepare(sampleRate);

        limiter_.prepare(sampleRate);
        ride_.prepare(sampleRate);
        // The saturators' reset snaps their amounts to the targets: set the targets from the
        // parameters first, so the first block does not fade the saturation in.
        const BlockControls c = readControls(p);
        // The targets, focus and drive are set before prepare because its reset snaps the amount
        // to the target and it recomputes driveNorm from the stored drive. Outside updateBlock
        // these setters take effect at once.
        saturation_.setAmount(c.saturationAmount);
        saturation_.setFocus(c.saturationFocusHz);
        saturation_.setDrive(std::pow(10.0f, static_cast<float>(p[kSaturationDrive]) / 20.0f));
        topSaturation_.setAmount(c.topSaturationAmount);
        topSaturation_.setFocus(c.topSaturationFocusHz);
        topSaturation_.setDrive(std::pow(10.0f, static_cast<float>(p[kTopSaturationDrive]) / 20.0f));
        saturation_.prepare(sampleRate, 0.02f, 10.0f, 0);
        topSaturation_.prepare(sampleRate, 0.02f, 10.0f, 1);
        air_.prepare(sampleRate);

        inputLevel_.prepare(sampleRate, kInputLevelConfig);
        published.inputLevelDb.exchange(inputLevel_.floorDb);

        for (auto& lane : filterLanes_)
            lane.prepare(sampleRate, isOn(p[kHighPassOn]), isOn(p[kLowPassOn]), p[kHighPass], p[kLowPass]);

        // The meter senders are re-prepared only when the rate differs from the last rate they
        // were prepared for.
        if (sampleRate != senderSampleRate_) {
            inputSender_.prepare(sampleRate);
            outputSender_.prepare(sampleRate);
            senderSampleRate_ = sampleRate;
        }
        published.bleedMeter.exchange(0.0f);
    } catch (const std::exception&) {
        dspInitFailed_ = true;
        resetAllState();
    }
}

void ProcessingFrame::resetAllState()
{
    // This counter is reported in each snapshot.
    ++fullStateResets_;
    bleed_.reset();
    reduction_.reset();
    feedback_.reset();
    saturation_.reset();
    topSaturation_.reset();
    air_.reset();
    ride_.reset();
    for (auto& lane : filterLanes_)
        lane.reset();
    limiter_.reset();
    inputLevel_.reset();
    published.inputLevelDb.exchange(kInputLevelConfig.floorDb);
    published.bleedMeter.exchange(0.0f);
    published.feedbackMeter.exchange(0.0f);
    published.rideMeter.exchange(0.5f);
}

bool ProcessingFrame::laneStatesAgree() const
{
    // All per-lane states must match lane 0 bit for bit. Only then can lane 1 be dropped for the
    // mono path and later re-copied from lane 0 without a discontinuity.
    return filterLanes_[1].sameStateAs(filterLanes_[0]) && air_.lanesEqual() && saturation_.lanesEqual()
        && topSaturation_.lanesEqual() && feedback_.lanesEqual() && bleed_.lanesEqual();
}

void ProcessingFrame::prologueLanes(const double* const* inputs, int numInputs, int numOutputs, int nFrames)
{
    // The lane count is the smaller of the input and output counts, clamped to [1, kMaxLanes]; for
    // example, 2 inputs and 1 output give 1. A change clears those stages' lane states.
    const int lanes = std::clamp(std::min(std::max(1, numInputs), std::max(1, numOutputs)), 1, kMaxLanes);
    if (lanes != channelLanes_) {
        channelLanes_ = lanes;
        bleed_.setChannelLanes(lanes);
        feedback_.setChannelLanes(lanes);
        saturation_.setChannelLanes(lanes);
        topSaturation_.setChannelLanes(lanes);
        air_.setChannelLanes(lanes);
    }

    const int32_t mode = inputMode.load(std::memory_order_relaxed);
    // The mono path is left as soon as the two input channels differ in any byte during the block.
    // It is entered only when they are identical and every lane state already agrees, so that
    // switching is seamless.
    if (mode == kInputLeftOnly || channelLanes_ != 2 || nFrames < 1 || numInputs < 2
        || std::memcmp(inputs[0], inputs[1], sizeof(double) * static_cast<size_t>(nFrames)) != 0) {
        monoPath_ = false;
    } else if (!monoPath_) {
        monoPath_ = laneStatesAgree();
    }

    // In left-only mode or on the mono path, only lane 0 is processed; the other channels receive
    // lane 0's processed signal.
    activeLanes_ = (mode == kInputLeftOnly || monoPath_) ? 1 : channelLanes_;

    // Filter lanes that become active again take lane 0's state, matching the stages' syncLanes
    // below.
    if (activeFilterLanes_ < static_cast<uint64_t>(activeLanes_)) {
        for (int l = static_cast<int>(activeFilterLanes_); l < activeLanes_; ++l)
            filterLanes_[static_cast<size_t>(l)] = filterLanes_[0];
    }
    activeFilterLanes_ = static_cast<uint64_t>(activeLanes_);
    bleed_.syncLanes(activeLanes_);
    feedback_.syncLanes(activeLanes_);
    saturation_.syncLanes(activeLanes_);
    topSaturation_.syncLanes(activeLanes_);
    air_.syncLanes(activeLanes_);

    // The published lane mode is chosen in this priority order: a single channel, then left-only,
    // then mono path, then stereo.
    int32_t laneMode = kLaneStereo;
    if (channelLanes_ < 2)
        laneMode = kLaneSingle;
    else if (mode == kInputLeftOnly)
        laneMode = kLaneLeftOnly;
    else if (monoPath_)
        laneMode = kLaneMonoPath;
    published.laneMode.exchange(laneMode);
}

void ProcessingFrame::process(const ParameterValues& p, const double* const* inputs, int numInputs,
    double* const* outputs, int numOutputs, int nFrames)
{
    const dsp::DenormalGuard denormals;
    // A negative frame count is treated as 0. With no channels or null buffers the block returns
    // without touching the outputs or the block counter.
    if (nFrames < 0)
        nFrames = 0;
    if (numInputs < 1 || numOutputs < 1 || inputs == nullptr || outputs == nullptr)
        return;
    ++blockNumber_;

    // --- Block prologue -------------------------------------------------------------------------
    prologueLanes(inputs, numInputs, numOutputs, nFrames);

    const BlockControls c = readControls(p);
    inputRamp_.setTarget(c.inputGain);
    outputRamp_.setTarget(c.outputGain);
    bypassRamp_.setTarget(c.bypassTarget);

    bleed_.setControls(
        static_cast<float>(c.bleedAmount), c.highPassOn ? static_cast<float>(p[kHighPass]) : 0.0f);
    feedback_.updateBlock(c.feedbackAmount);

    air_.setAmount(c.airAmount);
    ride_.setStrength(c.rideStrengthDb);
    // A non-finite vocal target keeps the previous target.
    if (std::isfinite(p[kVocalTarget]))
        ride_.setTarget(static_cast<float>(p[kVocalTarget]));
    // Only the active filter lanes are updated, because the inactive ones are re-copied from lane
    // 0 on reactivation.
    for (int l = 0; l < activeLanes_; ++l)
        filterLanes_[static_cast<size_t>(l)].updateBlock(
            c.highPassOn, c.lowPassOn, p[kHighPass], p[kLowPass], nFrames);

    const dsp::FilterLane& lane0 = filterLanes_[0];
    // The air corner follows lane 0's current low-pass corner and engagement, so every lane uses
    // one design.
    airIdle_ = air_.updateBlock(p[kAirCorner], lane0.lowPassCurrent, lane0.lowPassEngaged(), nFrames);

    saturationIdle_ = saturation_.updateBlock(c.saturationAmount, c.saturationFocusHz,
        std::pow(10.0f, static_cast<float>(p[kSaturationDrive]) / 20.0f), nFrames);
    topSaturationIdle_ = topSaturation_.updateBlock(c.topSaturationAmount, c.topSaturationFocusHz,
        std::pow(10.0f, static_cast<float>(p[kTopSaturationDrive]) / 20.0f), nFrames);

    // Ride is told whether any notch is active, and bleed then receives the voice presence that
    // ride determined for this block.
    rideIdle_ = ride_.updateBlock(p[kVoiceFloor], feedback_.activeNotchCount() > 0);
    bleed_.setVoicePresent(ride_.voicePresent);

    // Full bypass: entered once the bypass ramp has landed on 1 while "Soft Bypass" is on.
    const bool fullBypass = c.bypassOn && !bypassRamp_.running() && bypassRamp_.current >= 1.0f;
    if (fullBypass && !fullBypass_)
        resetAllState();
    fullBypass_ = fullBypass;
    if (fullBypass_) {
        bypassPath(inputs, outputs, numOutputs, nFrames);
        // The snapshot is published with processed = false, because the chain did not run.
        publishSnapshot(p, nFrames, false);
        return;
    }

    // The second argument is true only when both air and ride are idle for this block.
    bleed_.beginSamples(isOn(p[kEcoMode]), airIdle_ && rideIdle_);

    // --- Per-sample chain -----------------------------------------------------------------------
    const int lanes = activeLanes_;
    // This averages the lanes; with two lanes it is 0.5.
    const float laneScale = 1.0f / static_cast<float>(lanes);
    // The meter buffers hold kMeterBufferFrames samples, so only blocks up to that length are
    // metered through the mono mixes.
    const bool fillMeters = nFrames <= kMeterBufferFrames;

    // The block runs in chunks, and within a chunk stage group by stage group. No stage reads a later
    // stage's state within a block, so this gives the same samples as running the whole chain
    // sample by sample; but each loop now carries only its own stage's recursion, and the processor
    // overlaps consecutive samples' long arithmetic chains (square roots, divisions, filter
    // recursions) instead of waiting on one sample's path through every stage.
    for (int start = 0; start < nFrames; start += chunkFrames_) {
        // The last chunk may be shorter; for example, 100 frames in chunks of 64 gives 64 frames
        // and then 36.
        const int count = std::min(chunkFrames_, nFrames - start);

        // Input gain and high-pass.
        for (int i = 0; i < count; ++i) {
            const int n = start + i;
            const float gIn = inputRamp_.advance();
            float* x = chunk_.data() + i * kMaxLanes;
            float sum = 0.0f;
            for (int l = 0; l < lanes; ++l) {
                // Host doubles are converted to float with the input gain applied, and a
                // non-finite result becomes 0.
                const float v = finiteOr(static_cast<float>(inputs[l][n]) * gIn, 0.0f);
                x[l] = filterLanes_[static_cast<size_t>(l)].processHighPass(v);
                sum += x[l];
            }
            const float mono = sum * laneScale;
            chunkMono_[static_cast<size_t>(i)] = mono;
            if (fillMeters) {
                inputMonoBuffer_[static_cast<size_t>(n)] = mono;
            } else {
                // Long blocks meter host input channel 0. Host buffers may be in place, so the input
                // is copied out in pieces before the output overwrites it (the output of a chunk is
                // written after its input has been read).
                const size_t k = static_cast<size_t>(n) % kMeterBufferFrames;
                // The buffer index wraps modulo its length, and the buffer is sent each time it
                // fills or when the block's last frame arrives.
                inputMonoBuffer_[k] = inputs[0][n];
                if (k + 1 == kMeterBufferFrames || n + 1 == nFrames)
                    inputSender_.processBlock(inputMonoBuffer_.data(), static_cast<int>(k + 1));
            }
        }

        // Bleed reduction and the meters that compare its input and output.
        for (int i = 0; i < count; ++i) {
            float* x = chunk_.data() + i * kMaxLanes;
            const float mono = chunkMono_[static_cast<size_t>(i)];
            float openness = 1.0f;
            // bleed_.process returns the gate gain and writes the openness; the openness is kept
            // for air and ride later in the chunk.
            const float g = bleed_.process(x, lanes, mono, openness);
            chunkOpenness_[static_cast<size_t>(i)] = openness;

            // Input level is measured on the mono mix before the gate.
            inputLevel_.process(mono, 1.0f);

            float gated = 0.0f;
            for (int l = 0; l < lanes; ++l) {
                x[l] *= g;
                gated += x[l];
            }
            gated *= laneScale;
            // The pre-gate mono is compared with the mean of the gated lanes, which gives the
            // reduction reported by reductionDb.
            reduction_.process(mono, gated);
        }

        // Low-pass, air, ride.
        for (int i = 0; i < count; ++i) {
            float* x = chunk_.data() + i * kMaxLanes;
            for (int l = 0; l < lanes; ++l)
                x[l] = filterLanes_[static_cast<size_t>(l)].processLowPass(x[l]);
        }
        if (!airIdle_)
            air_.processFrames(chunk_.data(), lanes, kMaxLanes, chunkOpenness_.data(), count);
        for (int i = 0; i < count; ++i) {
            float* x = chunk_.data() + i * kMaxLanes;
            const float mono = chunkMono_[static_cast<size_t>(i)];
            const float openness = chunkOpenness_[static_cast<size_t>(i)];
            float airMean = 0.0f;
            for (int l = 0; l < lanes; ++l)
                airMean += x[l];
            airMean *= laneScale;

            // The ride detectors see the post-air mean and the pre-gate mono. When ride is idle,
            // its gain is held at 1.
            ride_.feedDetectors(airMean, mono, openness, !rideIdle_);
            const float rideGain = rideIdle_ ? 1.0f : ride_.gain(openness);
            for (int l = 0; l < lanes; ++l)
                x[l] *= rideGain;
        }

        // Saturation, top saturation and the notches, each over the whole chunk.
        if (!saturationIdle_)
            saturation_.processFrames(chunk_.data(), lanes, kMaxLanes, count);
        if (!topSaturationIdle_)
            topSaturation_.processFrames(chunk_.data(), lanes, kMaxLanes, count);
        for (int i = 0; i < count; ++i)
            if (!feedback_.idle())
                feedback_.process(chunk_.data() + i * kMaxLanes, lanes);

        // Output gain, limiter and the soft-bypass mix.
        for (int i = 0; i < count; ++i) {
            const int n = start + i;
            const float gOut = outputRamp_.advance();
            // The bypass ramp value blends dry with processed; for example, b = 0.25 gives 0.25 *
            // dry + 0.75 * processed.
            const double b = bypassRamp_.advance();
            float* x = chunk_.data() + i * kMaxLanes;
            for (int l = 0; l < lanes; ++l)
                x[l] *= gOut;
            limiter_.process(x, lanes);

            // Soft-bypass mix in double precision; every input is read before its output is written.
            double written = 0.0;
            for (int l = 0; l < lanes; ++l) {
                const double dry = finiteOrZero(inputs[l][n]);
                const double out = b * dry + (1.0 - b) * static_cast<double>(x[l]);
                outputs[l][n] = out;
                written += out;
            }
            // Channels beyond the active lanes, which happen on the mono path or in left-only
            // mode, get lane 0's processed sample mixed with their own dry input.
            for (int ch = lanes; ch < channelLanes_ && ch < numOutputs; ++ch) {
                const double dry = ch < numInputs ? finiteOrZero(inputs[ch][n]) : 0.0;
                outputs[ch][n] = b * dry + (1.0 - b) * static_cast<double>(x[0]);
            }
            if (fillMeters)
                outputMonoBuffer_[static_cast<size_t>(n)] = written / lanes;
        }
    }

    // --- Block epilogue -------------------------------------------------------------------------
    for (int ch = channelLanes_; ch < numOutputs; ++ch)
        std::memmove(outputs[ch], outputs[0], sizeof(double) * static_cast<size_t>(nFrames));
    feedMetersAndPublish(outputs, nFrames);
    publishSnapshot(p, nFrames, true);
}

void ProcessingFrame::bypassPath(
    const double* const* inputs, double* const* outputs, int numOutputs, int nFrames)
{
    // Exact copy of the input; a non-finite input sample becomes 0 so nothing unsafe reaches the host.
    for (int ch = 0; ch < channelLanes_ && ch < numOutputs; ++ch) {
        // Only channels inside the lane count are copied; any further outputs repeat channel 0
        // below.
        const double* in = inputs[ch];
        double* out = outputs[ch];
        for (int n = 0; n < nFrames; ++n)
            out[n] = finiteOrZero(in[n]);
    }
    for (int ch = channelLanes_; ch < numOutputs; ++ch)
        std::memmove(outputs[ch], outputs[0], sizeof(double) * static_cast<size_t>(nFrames));
    inputSender_.processBlock(outputs[0], nFrames); // equal to the input, which may be the same memory

    outputSender_.processBlock(outputs[0], nFrames);
}

void ProcessingFrame::feedMetersAndPublish(double* const* outputs, int nFrames)
{
    // Short blocks meter the mono mixes; a long block's input was metered during the sample loop.
    if (nFrames <= kMeterBufferFrames) {
        inputSender_.processBlock(inputMonoBuffer_.data(), nFrames);
        outputSender_.processBlock(outputMonoBuffer_.data(), nFrames);
    } else {
        // A long block's output is metered from host channel 0, because the mono buffer is too
        // short to hold it.
        outputSender_.processBlock(outputs[0], nFrames);
    }

    const float reductionDb = reduction_.reductionDb();
    // The reduction is kept so that publishSnapshot can report it without recomputing.
    lastReductionDb_ = reductionDb;

    published.inputLevelDb.exchange(inputLevel_.rmsDb());
    published.bleedMeter.exchange(dsp::bleedMeterValue(reductionDb));
    published.feedbackMeter.exchange(dsp::feedbackMeterValue(feedback_.maxNotchDepth()));
    published.rideMeter.exchange(dsp::rideMeterValue(ride_.appliedDb));
    published.activeNotchCount.exchange(feedback_.activeNotchCount());
    published.deepestNotchFrequency.exchange(feedback_.deepestNotchFrequency());
}

void ProcessingFrame::publishSnapshot(const ParameterValues& p, int nFrames, bool processed)
{
    // Converts a linear gain to dB. A non-finite gain reads as 1, which is 0 dB, and gains below
    // 1e-6 floor at -120 dB.
    const auto gainDb = [](float g) { return 20.0f * std::log10(std::max(1.0e-6f, finiteOr(g, 1.0f))); };
    FrameSnapshot& s = snapshot_;
    s.blockNumber = blockNumber_;
    s.sampleRate = sampleRate_;
    s.frameCount = nFrames;
    s.processed = processed;
    s.resetCount = resetCount_;
    s.fullStateResets = fullStateResets_;
    s.transportRunning = transportRunning_;
    // The playhead is converted to seconds and reads 0 before a sample rate is known.
    s.playheadSeconds = sampleRate_ > 0.0 ? playheadSamples_ / sampleRate_ : 0.0;
    s.laneMode = published.laneMode.load(std::memory_order_relaxed);
    s.channelLanes = channelLanes_;
    s.activeLanes = activeLanes_;
    s.fullBypass = fullBypass_;
    s.dspInitFailed = dspInitFailed_;
    s.detectorActive = feedback_.detectorActive();
    s.ecoActive = bleed_.ecoActive();
    s.modelReady = bleed_.modelReady();
    s.bleedIdle = bleed_.idle();
    s.gateIdle = bleed_.gateIdle();
    s.airIdle = airIdle_;
    s.rideIdle = rideIdle_;
    s.saturationIdle = saturationIdle_;
    s.topSaturationIdle = topSaturationIdle_;
    s.feedbackIdle = feedback_.idle();

    s.inputLevelDb = published.inputLevelDb.load(std::memory_order_relaxed);
    s.bleedMeter = published.bleedMeter.load(std::memory_order_relaxed);
    s.feedbackMeter = published.feedbackMeter.load(std::memory_order_relaxed);
    s.rideMeter = published.rideMeter.load(std::memory_order_relaxed);
    s.reductionDb = lastReductionDb_;
    s.rideAppliedDb = ride_.appliedDb;
    s.voicePresent = ride_.voicePresent;

    s.activeNotchCount = feedback_.activeNotchCount();
    s.deepestNotchFrequencyHz = feedback_.deepestNotchFrequency();
    s.maxNotchDepthDb = feedback_.maxNotchDepth();
    for (size_t k = 0; k < static_cast<size_t>(FrameSnapshot::kNotches); ++k) {
        s.notchHz[k] = feedback_.notchFrequency(k);
        s.notchDb[k] = feedback_.notchEffectiveDepth(k);
    }
    const dsp::FeedbackDetector& d = feedback_.detector();
    s.candidateHz = d.candidateHz();
    s.prominenceDb = d.prominenceDb();
    s.growthDb = d.growthDb();
    s.analysisRms = d.analysisRms();
    // The track length is clamped to INT32_MAX so the narrowing cast cannot wrap.
    s.trackFrames = static_cast<int32_t>(std::min<uint64_t>(d.trackFrames(), INT32_MAX));
    s.directionality = d.directionality();
    s.loud = d.flags().loud;
    s.prominent = d.flags().prominent;
    s.growing = d.flags().growing;
    s.isolated = d.flags().isolated;

    const bool bypassOn = isOn(p[kSoftBypass]);
    // Matches readControls, which reports a bleed amount of 0 while soft bypass is on.
    s.bleedAmount = bypassOn ? 0.0f : static_cast<float>(p[kBleedReduction] / 100.0);
    s.feedbackAmount = feedback_.amount();
    s.inputGainDb = static_cast<float>(p[kInput]);
    s.outputGainDb = static_cast<float>(p[kOutput]);
    s.gateGainDb = bleed_.gateGainDb();
    s.limiterGainDb = gainDb(limiter_.gain);

    snapshots_.back() = s;
    snapshots_.publish();
}

} // namespace brindlecot
