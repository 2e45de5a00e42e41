// Two sample lanes (stereo) as one 4-float vector (lanes 2 and 3 unused), for stages that run both
// lanes of a chunk at once. Every operation is the scalar one per lane, with the same rounding, so a
// stage's vector path gives its scalar path's bits.
#pragma once

#include "dsp/common/Biquad.h"

#include <cmath>

namespace brindlecot::dsp::lanes {

typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

/// All-ones in the lanes of x that are finite (a NaN or an infinity gives 0).
inline I4 finiteMask(F4 x)
{
    const F4 inf = {INFINITY, INFINITY, INFINITY, INFINITY};
    const I4 magnitude = reinterpret_cast<I4>(x) & 0x7fffffff;
    return reinterpret_cast<F4>(magnitude) < inf;
}

/// a where mask is set, else b.
inline F4 select(I4 mask, F4 a, F4 b)
{
    return reinterpret_cast<F4>((reinterpret_cast<I4>(a) & mask) | (reinterpret_cast<I4>(b) & ~mask));
}

/// Frame f's two lanes (frame[0], frame[1]).
inline F4 loadPair(const float* frame)
{
    return F4 {frame[0], frame[1], 0.0f, 0.0f};
}
inline void storePair(float* frame, F4 v)
{
    frame[0] = v[0];
    frame[1] = v[1];
}

/// Two lanes' biquads with their coefficients fixed (no ramp running): Biquad::process per lane.
struct BiquadPair
{
    F4 b0, b1, b2, a1, a2, z1, z2;

    BiquadPair(const Biquad& l0, const Biquad& l1)
        : b0 {l0.b0, l1.b0, 0.0f, 0.0f}
        , b1 {l0.b1, l1.b1, 0.0f, 0.0f}
        , b2 {l0.b2, l1.b2, 0.0f, 0.0f}
        , a1 {l0.a1, l1.a1, 0.0f, 0.0f}
        , a2 {l0.a2, l1.a2, 0.0f, 0.0f}
        , z1 {l0.z1, l1.z1, 0.0f, 0.0f}
        , z2 {l0.z2, l1.z2, 0.0f, 0.0f}
    { }
    /// Transposed direct form II, as Biquad::process.
    F4 process(F4 x)
    {
        const F4 y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    /// Biquad::reset in the lanes where keep is clear.
    void resetWhereNot(I4 keep)
    {
        z1 = select(keep, z1, F4 {});
        z2 = select(keep, z2, F4 {});
    }
    /// Writes the states back.
    void storeStates(Biquad& l0, Biquad& l1) const
    {
        l0.z1 = z1[0];
        l0.z2 = z2[0];
        l1.z1 = z1[1];
        l1.z2 = z2[1];
    }
};

} // namespace brindlecot::dsp::lanes
