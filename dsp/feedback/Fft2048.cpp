#include "dsp/feedback/Fft2048.h"

#include "dsp/bleed/VectorKernels.h"
#include "dsp/common/VectorTypes.h"

#include <cmath>
#include <utility>

// The 8- and 16-lane helpers are always inlined into the AVX2 and AVX-512 functions: no wide vector
// crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brindlecot::dsp {

namespace {

using namespace simd;

// One stage of span m >= 4, a vector of consecutive butterflies at a time, with the multiplies and
// additions of the scalar butterfly in the same order. This file is compiled without contraction
// into fused multiply-adds, so every vector width gives the scalar butterflies' bits.
template <typename F>
__attribute__((always_inline)) inline void stage(
    float* re, float* im, const float* stageCos, const float* stageSin, float sign, std::size_t m)
{
    constexpr std::size_t lanes = sizeof(F) / sizeof(float);
    const float* cw = stageCos + (m - 4);
    const float* sw = stageSin + (m - 4);
    for (std::size_t start = 0; start < Fft2048::kSize; start += 2 * m) {
        float* re0 = re + start;
        float* im0 = im + start;
        float* re1 = re0 + m;
        float* im1 = im0 + m;
        for (std::size_t k = 0; k < m; k += lanes) {
            const F wr = load<F>(cw + k);
            const F wi = sign * load<F>(sw + k);
            const F ro = load<F>(re1 + k), io = load<F>(im1 + k);
            const F xe = load<F>(re0 + k), ye = load<F>(im0 + k);
            const F tr = wr * ro - wi * io;
            const F ti = wr * io + wi * ro;
            store(re1 + k, xe - tr);
            store(im1 + k, ye - ti);
            store(re0 + k, xe + tr);
            store(im0 + k, ye + ti);
        }
    }
}

void stagesSse2(float* re, float* im, const float* stageCos, const float* stageSin, float sign)
{
    for (std::size_t m = 4; m < Fft2048::kSize; m <<= 1)
        stage<F4>(re, im, stageCos, stageSin, sign, m);
}

__attribute__((target("avx2"))) void stagesAvx2(
    float* re, float* im, const float* stageCos, const float* stageSin, float sign)
{
    stage<F4>(re, im, stageCos, stageSin, sign, 4);
    for (std::size_t m = 8; m < Fft2048::kSize; m <<= 1)
        stage<F8>(re, im, stageCos, stageSin, sign, m);
}

__attribute__((target("avx512f,avx2"))) void stagesAvx512(
    float* re, float* im, const float* stageCos, const float* stageSin, float sign)
{
    stage<F4>(re, im, stageCos, stageSin, sign, 4);
    stage<F8>(re, im, stageCos, stageSin, sign, 8);
    for (std::size_t m = 16; m < Fft2048::kSize; m <<= 1)
        stage<F16>(re, im, stageCos, stageSin, sign, m);
}

// Follows the vector path chosen at start-up (or forced by a test), as the bleed stage's kernels.
void vectorStages(float* re, float* im, const float* stageCos, const float* stageSin, float sign)
{
    switch (kernels::activePath()) {
    case kernels::Path::Avx512:
        stagesAvx512(re, im, stageCos, stageSin, sign);
        break;
    case kernels::Path::Avx2Fma:
        stagesAvx2(re, im, stageCos, stageSin, sign);
        break;
    case kernels::Path::Sse2:
        stagesSse2(re, im, stageCos, stageSin, sign);
        break;
    }
}

} // namespace

Fft2048::Fft2048()
{
    constexpr uint32_t kBits = 11; // 2^11 = 2048
    for (uint32_t i = 0; i < kSize; ++i) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < kBits; ++b)
            r |= ((i >> b) & 1u) << (kBits - 1u - b);
        bitReverse_[i] = r;
    }
    for (size_t j = 0; j < kHalf; ++j) {
        const double phase = -2.0 * M_PI * static_cast<double>(j) / static_cast<double>(kSize);
        cosTable_[j] = static_cast<float>(std::cos(phase));
        sinTable_[j] = static_cast<float>(std::sin(phase));
    }
    for (size_t m = 4; m < kSize; m <<= 1)
        for (size_t k = 0; k < m; ++k) {
            stageCos_[m - 4 + k] = cosTable_[k * (kHalf / m)];
            stageSin_[m - 4 + k] = sinTable_[k * (kHalf / m)];
        }
}

void Fft2048::transformBitReversed(float* re, float* im, bool inverse) const
{
    const float sign = inverse ? -1.0f : 1.0f;
    // Stages of span m = 1, 2, 4 ... 1024; butterfly k of a stage uses twiddle index k * 1024 / m.
    // Spans 1 and 2 run scalar; wider spans run 4, 8 or 16 butterflies at once.
    for (size_t m = 1; m < 4; m <<= 1) {
        const size_t stride = kHalf / m;
        for (size_t start = 0; start < kSize; start += 2 * m) {
            for (size_t k = 0; k < m; ++k) {
                const float wr = cosTable_[k * stride];
                const float wi = sign * sinTable_[k * stride];
                const size_t e = start + k;
                const size_t o = e + m;
                const float tr = wr * re[o] - wi * im[o];
                const float ti = wr * im[o] + wi * re[o];
                re[o] = re[e] - tr;
                im[o] = im[e] - ti;
                re[e] += tr;
                im[e] += ti;
            }
        }
    }
    vectorStages(re, im, stageCos_.data(), stageSin_.data(), sign);
}

void Fft2048::transform(float* re, float* im, bool inverse) const
{
    for (size_t i = 0; i < kSize; ++i) {
        const size_t r = bitReverse_[i];
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    transformBitReversed(re, im, inverse);
}

} // namespace brindlecot::dsp
