#include "dsp/bleed/BleedFft.h"

#include "dsp/bleed/VectorKernels.h"
#include "dsp/common/VectorTypes.h"

#include <cmath>
#include <utility>

// The 8- and 16-lane helpers are always inlined into the AVX2 and AVX-512 functions: no wide vector
// crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brindlecot::dsp {

BleedFft::BleedFft()
{
    constexpr unsigned bits = 10;
    for (std::size_t i = 0; i < kSize; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < bits; ++b)
            r |= ((static_cast<unsigned>(i) >> b) & 1u) << (bits - 1 - b);
        bitReverse_[i] = static_cast<uint16_t>(r);
    }
    // Each stage's twiddles are the N-point ones cos(-2 pi j / N), sin(-2 pi j / N) at stride N/(2h),
    // stored contiguously so the butterfly loop reads them in order.
    for (std::size_t half = 1; half < kSize; half *= 2) {
        const std::size_t stride = kSize / (2 * half);
        for (std::size_t k = 0; k < half; ++k) {
            const double phase = -2.0 * M_PI * static_cast<double>(k * stride) / static_cast<double>(kSize);
            twiddleRe_[half - 1 + k] = static_cast<float>(std::cos(phase));
            twiddleIm_[half - 1 + k] = static_cast<float>(std::sin(phase));
        }
    }
}

namespace {

using namespace simd;

// Stages with half-size 4 and up, one vector of consecutive butterflies at a time. The stage
// with half-size 4 runs with 4-lane vectors also on the 8-lane path.
template <typename F>
__attribute__((always_inline)) inline void stage(
    float* re, float* im, const float* twiddleRe, const float* twiddleIm, std::size_t half, std::size_t n)
{
    constexpr std::size_t lanes = sizeof(F) / sizeof(float);
    const float* wr = twiddleRe + (half - 1);
    const float* wi = twiddleIm + (half - 1);
    for (std::size_t start = 0; start < n; start += 2 * half) {
        float* ar = re + start;
        float* ai = im + start;
        float* br = ar + half;
        float* bi = ai + half;
        for (std::size_t k = 0; k < half; k += lanes) {
            const F xr = load<F>(br + k), xi = load<F>(bi + k);
            const F cr = load<F>(wr + k), ci = load<F>(wi + k);
            const F tr = cr * xr - ci * xi;
            const F ti = cr * xi + ci * xr;
            const F yr = load<F>(ar + k), yi = load<F>(ai + k);
            store(br + k, yr - tr);
            store(bi + k, yi - ti);
            store(ar + k, yr + tr);
            store(ai + k, yi + ti);
        }
    }
}

void radix2StagesSse2(float* re, float* im, const float* twiddleRe, const float* twiddleIm, std::size_t n)
{
    for (std::size_t half = 4; half < n; half *= 2)
        stage<F4>(re, im, twiddleRe, twiddleIm, half, n);
}

__attribute__((target("avx2,fma"))) void radix2StagesAvx2(
    float* re, float* im, const float* twiddleRe, const float* twiddleIm, std::size_t n)
{
    stage<F4>(re, im, twiddleRe, twiddleIm, 4, n);
    for (std::size_t half = 8; half < n; half *= 2)
        stage<F8>(re, im, twiddleRe, twiddleIm, half, n);
}

// Stages from half-size 16 on with 16-lane vectors: the same operations per butterfly as the AVX2
// stages, so the same bits.
__attribute__((target("avx512f,avx2,fma"))) void radix2StagesAvx512(
    float* re, float* im, const float* twiddleRe, const float* twiddleIm, std::size_t n)
{
    stage<F4>(re, im, twiddleRe, twiddleIm, 4, n);
    stage<F8>(re, im, twiddleRe, twiddleIm, 8, n);
    for (std::size_t half = 16; half < n; half *= 2)
        stage<F16>(re, im, twiddleRe, twiddleIm, half, n);
}

void radix2Stages(float* re, float* im, const float* twiddleRe, const float* twiddleIm, std::size_t n)
{
    // Follows the kernel path chosen at start-up (or forced by a test).
    switch (kernels::activePath()) {
    case kernels::Path::Avx512:
        radix2StagesAvx512(re, im, twiddleRe, twiddleIm, n);
        break;
    case kernels::Path::Avx2Fma:
        radix2StagesAvx2(re, im, twiddleRe, twiddleIm, n);
        break;
    case kernels::Path::Sse2:
        radix2StagesSse2(re, im, twiddleRe, twiddleIm, n);
        break;
    }
}

} // namespace

void BleedFft::transform(float* re, float* im) const
{
    for (std::size_t i = 0; i < kSize; ++i) {
        const std::size_t r = bitReverse_[i];
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    butterflies(re, im, kSize);
}

void BleedFft::butterflies(float* re, float* im, std::size_t n) const
{
    // The first two stages together as radix-4 butterflies: their twiddles are 1 and -i.
    for (std::size_t s = 0; s < n; s += 4) {
        const float r0 = re[s] + re[s + 1], i0 = im[s] + im[s + 1];
        const float r1 = re[s] - re[s + 1], i1 = im[s] - im[s + 1];
        const float r2 = re[s + 2] + re[s + 3], i2 = im[s + 2] + im[s + 3];
        const float r3 = re[s + 2] - re[s + 3], i3 = im[s + 2] - im[s + 3];
        re[s] = r0 + r2;
        im[s] = i0 + i2;
        re[s + 2] = r0 - r2;
        im[s + 2] = i0 - i2;
        re[s + 1] = r1 + i3; // r1 + (-i)(r3 + i i3)
        im[s + 1] = i1 - r3;
        re[s + 3] = r1 - i3;
        im[s + 3] = i1 + r3;
    }
    radix2Stages(re, im, twiddleRe_.data(), twiddleIm_.data(), n);
}

void BleedFft::forwardReal(const float* frame, Complex* bins, Scratch& scratch) const
{
    // Read in bit-reversed order instead of permuting in place (no data-dependent branches).
    for (std::size_t i = 0; i < kSize; ++i) {
        scratch.re[i] = frame[bitReverse_[i]];
        scratch.im[i] = 0.0f;
    }
    butterflies(scratch.re.data(), scratch.im.data(), kSize);
    for (std::size_t k = 0; k < kBins; ++k)
        bins[k] = Complex(scratch.re[k], scratch.im[k]);
}

void BleedFft::forwardRealPair(
    const float* a, const float* b, Complex* binsA, Complex* binsB, Scratch& scratch) const
{
    // One complex transform of z = a + i b; A_k = (Z_k + conj Z_(N-k)) / 2, B_k = (Z_k - conj Z_(N-k)) / 2i.
    for (std::size_t i = 0; i < kSize; ++i) {
        scratch.re[i] = a[bitReverse_[i]];
        scratch.im[i] = b[bitReverse_[i]];
    }
    butterflies(scratch.re.data(), scratch.im.data(), kSize);
    for (std::size_t k = 0; k < kBins; ++k) {
        const std::size_t m = (kSize - k) % kSize;
        const float zr = scratch.re[k], zi = scratch.im[k];
        const float cr = scratch.re[m], ci = -scratch.im[m];
        binsA[k] = Complex(0.5f * (zr + cr), 0.5f * (zi + ci));
        binsB[k] = Complex(0.5f * (zi - ci), -0.5f * (zr - cr));
    }
}

void BleedFft::inverseReal(const Complex* bins, float* frame, Scratch& scratch) const
{
    // x = conj(FFT(conj(X))) / N; only the real part is kept, so the outer conjugate is dropped.
    // Written straight to the bit-reversed positions the butterflies expect.
    for (std::size_t k = 0; k < kBins; ++k) {
        scratch.re[bitReverse_[k]] = bins[k].real();
        scratch.im[bitReverse_[k]] = -bins[k].imag();
    }
    for (std::size_t k = kBins; k < kSize; ++k) {
        scratch.re[bitReverse_[k]] = bins[kSize - k].real(); // conj(conj(X[N - k]))
        scratch.im[bitReverse_[k]] = bins[kSize - k].imag();
    }
    butterflies(scratch.re.data(), scratch.im.data(), kSize);
    const float scale = 1.0f / static_cast<float>(kSize);
    for (std::size_t i = 0; i < kSize; ++i)
        frame[i] = scratch.re[i] * scale;
}

// The packed forms: the real frame's even samples as the real part and its odd samples as the
// imaginary part of one half-size (512-point) complex transform, then split. With E and O the
// half-size spectra of the even and odd samples and W = e^(-2 pi i / N):
//   X[k] = E[k] + W^k O[k],  E[k] = (Z[k] + conj Z[M - k]) / 2,  O[k] = (Z[k] - conj Z[M - k]) / 2i.
// The stage with half-size M holds W^k, k < M. (Standard real-FFT packing, e.g. Press et al.,
// Numerical Recipes, "FFT of real functions".)

void BleedFft::forwardRealPacked(const float* frame, Complex* bins, Scratch& scratch) const
{
    // Bit reversal over 9 bits: the 10-bit reversal of an index below 512, shifted down once.
    for (std::size_t i = 0; i < kHalfSize; ++i) {
        const std::size_t r = bitReverse_[i] >> 1;
        scratch.re[i] = frame[2 * r];
        scratch.im[i] = frame[2 * r + 1];
    }
    butterflies(scratch.re.data(), scratch.im.data(), kHalfSize);
    // Bins 0 and M from Z[0] alone (W^0 = 1, W^M = -1); bins 1 .. M-1 in a loop without wrapping or
    // selects, which the compiler vectorises (the Z[M - k] reads run backwards).
    const float* zRe = scratch.re.data();
    const float* zIm = scratch.im.data();
    float* out = reinterpret_cast<float*>(bins); // std::complex<float> is laid out as float[2]
    out[0] = zRe[0] + zIm[0];
    out[1] = 0.0f;
    out[2 * kHalfSize] = zRe[0] - zIm[0];
    out[2 * kHalfSize + 1] = 0.0f;
    const float* wRe = twiddleRe_.data() + (kHalfSize - 1);
    const float* wIm = twiddleIm_.data() + (kHalfSize - 1);
    for (std::size_t k = 1; k < kHalfSize; ++k) {
        const float zr = zRe[k], zi = zIm[k];
        const float cr = zRe[kHalfSize - k], ci = -zIm[kHalfSize - k];
        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        const float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
        const float wr = wRe[k], wi = wIm[k];
        out[2 * k] = er + (wr * orr - wi * oi);
        out[2 * k + 1] = ei + (wr * oi + wi * orr);
    }
}

void BleedFft::inverseRealPacked(const Complex* bins, float* frame, Scratch& scratch) const
{
    // Z[k] = E[k] + i O[k] with 2 E[k] = X[k] + conj X[M - k] and 2 O[k] = W^-k (X[k] - conj X[M - k]);
    // the half-size inverse of Z gives the even samples (real part) and the odd ones (imaginary
    // part). As in inverseReal(), the inverse is conj(FFT(conj Z)), scaled by 1/N (the factor 2 of
    // E and O is left in and divided out with it).
    // Z is formed in natural order in a vectorisable loop (the X[M - k] reads run backwards), then
    // moved to the bit-reversed positions the butterflies expect.
    const float* in = reinterpret_cast<const float*>(bins); // std::complex<float> is float[2]
    const float* wRe = twiddleRe_.data() + (kHalfSize - 1);
    const float* wIm = twiddleIm_.data() + (kHalfSize - 1);
    float* tRe = scratch.re.data() + kHalfSize; // the upper halves are free in a half-size transform
    float* tIm = scratch.im.data() + kHalfSize;
    for (std::size_t k = 0; k < kHalfSize; ++k) {
        const float xr = in[2 * k], xi = in[2 * k + 1];
        const float yr = in[2 * (kHalfSize - k)], yi = in[2 * (kHalfSize - k) + 1];
        const float sr = xr + yr, si = xi - yi;
        const float dr = xr - yr, di = xi + yi;
        const float wr = wRe[k], wi = wIm[k];
        // W^-k d = (wr dr + wi di) + i (wr di - wi dr); times i.
        tRe[k] = sr - (wr * di - wi * dr);
        tIm[k] = -(si + (wr * dr + wi * di));
    }
    for (std::size_t k = 0; k < kHalfSize; ++k) {
        const std::size_t r = bitReverse_[k] >> 1;
        scratch.re[r] = tRe[k];
        scratch.im[r] = tIm[k];
    }
    butterflies(scratch.re.data(), scratch.im.data(), kHalfSize);
    const float scale = 1.0f / static_cast<float>(kSize);
    for (std::size_t m = 0; m < kHalfSize; ++m) {
        frame[2 * m] = scratch.re[m] * scale;
        frame[2 * m + 1] = -scratch.im[m] * scale;
    }
}

} // namespace brindlecot::dsp
