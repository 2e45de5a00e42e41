/*
 * Checks BleedFft against a direct double-precision DFT and against itself. The real-input
 * helpers, the paired and half-size packed forms and the inverses are compared with the single
 * forward transform, the in-place complex transform() or the original frame. The exact-bit tests
 * require the helpers to reproduce transform() on every kernel path, and the AVX2 and AVX-512
 * paths to agree with each other. Tests that switch kernel path record the active one first and
 * select it again at the end.
 */
#include "dsp/bleed/BleedFft.h"
#include "BleedTestSupport.h"
#include "dsp/bleed/VectorKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

using namespace brindlecot::dsp;

namespace {

// Fixed seed, so every run and every kernel path sees the same frame of values in [-1, 1).
std::vector<float> randomFrame(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(BleedFft::kSize);
    for (float& v : x)
        v = dist(rng);
    return x;
}

// Reference bin k of a 1024-point DFT; reducing n*k modulo 1024 keeps the angle small so the
// double twiddle stays accurate for large n and k.
std::complex<double> dftBin(const std::vector<float>& x, std::size_t k)
{
    std::complex<double> s = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        s += double(x[n]) * std::polar(1.0, -2.0 * M_PI * double(n * k % 1024) / 1024.0);
    return s;
}

} // namespace

TEST(BleedFft, ForwardTransformOfARealFrameEqualsTheDirectDftOnEveryPath)
{
    const kernels::Path saved = kernels::activePath();
    for (kernels::Path path : {kernels::Path::Sse2, kernels::Path::Avx2Fma, kernels::Path::Avx512}) {
        // selectPath returns false for a path this processor cannot run, and that path is skipped.
        if (!kernels::selectPath(path))
            continue;
        BleedFft fft;
        BleedFft::Scratch scratch;
        const auto x = randomFrame(9);
        std::vector<BleedFft::Complex> bins(BleedFft::kBins);
        fft.forwardReal(x.data(), bins.data(), scratch);
        for (std::size_t k = 0; k < BleedFft::kBins; ++k) {
            const auto expected = dftBin(x, k);
            // 2e-4 absolute tolerance on sums of 1024 float samples in [-1, 1).
            ASSERT_NEAR(bins[k].real(), expected.real(), 2e-4) << k;
            ASSERT_NEAR(bins[k].imag(), expected.imag(), 2e-4) << k;
        }
    }
    kernels::selectPath(saved);
}

TEST(BleedFft, ForwardTransformOfARealFrameEqualsTheDirectDft)
{
    BleedFft fft;
    BleedFft::Scratch scratch;
    const auto x = randomFrame(1);
    std::vector<BleedFft::Complex> bins(BleedFft::kBins);
    fft.forwardReal(x.data(), bins.data(), scratch);
    // Stepping by 7 spot-checks the bins but never lands on 512, so that last bin is checked on
    // its own below.
    for (std::size_t k = 0; k < BleedFft::kBins; k += 7) {
        const auto expected = dftBin(x, k);
        ASSERT_NEAR(bins[k].real(), expected.real(), 2e-4) << k;
        ASSERT_NEAR(bins[k].imag(), expected.imag(), 2e-4) << k;
    }
    const auto last = dftBin(x, 512);
    EXPECT_NEAR(bins[512].real(), last.real(), 2e-4);
}

TEST(BleedFft, APairedTransformEqualsTwoSingleOnes)
{
    BleedFft fft;
    BleedFft::Scratch scratch;
    const auto a = randomFrame(2), b = randomFrame(3);
    std::vector<BleedFft::Complex> pa(BleedFft::kBins), pb(BleedFft::kBins), sa(BleedFft::kBins),
        sb(BleedFft::kBins);
    // The pair transform runs two real frames through one call; each half must match its own
    // single transform within 1e-4 in magnitude.
    fft.forwardRealPair(a.data(), b.data(), pa.data(), pb.data(), scratch);
    fft.forwardReal(a.data(), sa.data(), scratch);
    fft.forwardReal(b.data(), sb.data(), scratch);
    for (std::size_t k = 0; k < BleedFft::kBins; ++k) {
        ASSERT_NEAR(std::abs(pa[k] - sa[k]), 0.0, 1e-4) << k;
        ASSERT_NEAR(std::abs(pb[k] - sb[k]), 0.0, 1e-4) << k;
    }
}

TEST(BleedFft, InverseOfTheForwardTransformGivesTheFrameBack)
{
    BleedFft fft;
    BleedFft::Scratch scratch;
    const auto x = randomFrame(4);
    std::vector<BleedFft::Complex> bins(BleedFft::kBins);
    fft.forwardReal(x.data(), bins.data(), scratch);
    std::vector<float> y(BleedFft::kSize);
    // The inverse carries the 1/kSize scaling, so the round trip must return the frame within
    // 1e-5.
    fft.inverseReal(bins.data(), y.data(), scratch);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(y[n], x[n], 1e-5f) << n;
}

TEST(BleedFft, AUnitImpulseHasAFlatSpectrum)
{
    BleedFft fft;
    BleedFft::Scratch scratch;
    std::vector<float> x(BleedFft::kSize, 0.0f);
    x[0] = 1.0f;
    std::vector<BleedFft::Complex> bins(BleedFft::kBins);
    fft.forwardReal(x.data(), bins.data(), scratch);
    for (const auto& b : bins) {
        // An impulse at sample 0 has every bin equal to exactly 1 + 0i, and the test demands this
        // with no rounding error at all.
        ASSERT_EQ(b.real(), 1.0f);
        ASSERT_EQ(b.imag(), 0.0f);
    }
}

TEST(BleedFft, RealHelpersGiveTheSameBitsAsTheInPlaceComplexTransformOnEveryPath)
{
    // The helpers load straight into bit-reversed order; that must be the permutation transform()
    // applies, or the spectral stage's filters change.
    const kernels::Path saved = kernels::activePath();
    for (kernels::Path path : {kernels::Path::Sse2, kernels::Path::Avx2Fma, kernels::Path::Avx512}) {
        if (!kernels::selectPath(path))
            continue;
        BleedFft fft;
        BleedFft::Scratch scratch;
        const auto a = randomFrame(21);
        const auto b = randomFrame(22);
        std::vector<BleedFft::Complex> binsA(BleedFft::kBins), binsB(BleedFft::kBins);
        fft.forwardReal(a.data(), binsA.data(), scratch);
        // With a zero imaginary part, transform() gives the real frame's spectrum, and its first
        // kBins entries must match forwardReal bit for bit.
        std::vector<float> re = a, im(BleedFft::kSize, 0.0f);
        fft.transform(re.data(), im.data());
        for (std::size_t k = 0; k < BleedFft::kBins; ++k) {
            ASSERT_EQ(binsA[k].real(), re[k]) << k;
            ASSERT_EQ(binsA[k].imag(), im[k]) << k;
        }

        fft.forwardRealPair(a.data(), b.data(), binsA.data(), binsB.data(), scratch);
        re = a;
        im = b;
        fft.transform(re.data(), im.data());
        for (std::size_t k = 0; k < BleedFft::kBins; ++k) {
            // Mirror index: k = 0 maps to 0 and k = 512 maps to 512, k = 1 maps to 1023.
            const std::size_t m = (BleedFft::kSize - k) % BleedFft::kSize;
            // Packing a as real and b as imaginary, a's bin is the average of Z[k] and conj(Z[m]),
            // so its real part is 0.5 * (re[k] + re[m]).
            ASSERT_EQ(binsA[k].real(), 0.5f * (re[k] + re[m])) << k;
            // b's bin is (Z[k] - conj(Z[m])) / 2i, whose imaginary part is -0.5 * (re[k] - re[m]).
            ASSERT_EQ(binsB[k].imag(), -0.5f * (re[k] - re[m])) << k;
        }

        // inverse: conj(X) laid out over the full circle, then the complex transform.
        std::vector<float> frame(BleedFft::kSize);
        fft.inverseReal(binsB.data(), frame.data(), scratch);
        for (std::size_t k = 0; k < BleedFft::kSize; ++k) {
            // Upper bins come from the Hermitian mirror: k = 1000 uses bin 24.
            const std::size_t j = k < BleedFft::kBins ? k : BleedFft::kSize - k;
            re[k] = binsB[j].real();
            // Below kBins the bin is conjugated; above it, conj(conj(X[j])) leaves X[j] unchanged.
            im[k] = k < BleedFft::kBins ? -binsB[j].imag() : binsB[j].imag();
        }
        // A forward transform of the conjugated spectrum, scaled by 1/1024, is the real inverse
        // that inverseReal must match exactly.
        fft.transform(re.data(), im.data());
        for (std::size_t n = 0; n < BleedFft::kSize; ++n)
            ASSERT_EQ(frame[n], re[n] * (1.0f / 1024.0f)) << n;
    }
    kernels::selectPath(saved);
}

TEST(BleedFft, TheAvx2AndAvx512PathsGiveTheSameBits)
{
    // Same operations per butterfly on both widths: the spectral stage's filters must not depend
    // on which of the two a processor runs.
    if (!kernels::avx512Supported())
        GTEST_SKIP() << "no AVX-512 on this processor";
    const kernels::Path saved = kernels::activePath();
    std::vector<float> results[2];
    for (int run = 0; run < 2; ++run) {
        // Both paths must select here, since the test is skipped above when AVX-512 is missing.
        ASSERT_TRUE(kernels::selectPath(run == 0 ? kernels::Path::Avx2Fma : kernels::Path::Avx512));
        BleedFft fft;
        std::vector<float> re = randomFrame(31), im = randomFrame(32);
        fft.transform(re.data(), im.data());
        results[run] = re;
        results[run].insert(results[run].end(), im.begin(), im.end());
    }
    kernels::selectPath(saved);
    // Real and imaginary outputs are concatenated so one memcmp compares every bit of both runs.
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)), 0);
}

TEST(BleedFft, PackedHalfSizeFormsMatchTheFullSizeRealTransformsOnEveryPath)
{
    brindlecot::test::bleed::PathGuard guard;
    // Each listed path must select, unlike the loops above that skip unsupported paths.
    for (const kernels::Path path : brindlecot::test::bleed::availableKernelPaths()) {
        ASSERT_TRUE(kernels::selectPath(path));
        BleedFft fft;
        BleedFft::Scratch scratch;
        const auto x = randomFrame(31);
        std::vector<BleedFft::Complex> full(BleedFft::kBins), packed(BleedFft::kBins);
        fft.forwardReal(x.data(), full.data(), scratch);
        fft.forwardRealPacked(x.data(), packed.data(), scratch);
        for (std::size_t k = 0; k < BleedFft::kBins; ++k)
            ASSERT_LT(std::abs(packed[k] - full[k]), 2e-5f * (1.0f + std::abs(full[k]))) << k;
        const auto last = dftBin(x, 512);
        EXPECT_NEAR(packed[512].real(), last.real(), 2e-4);
        EXPECT_NEAR(packed[512].imag(), 0.0f, 1e-6f);

        // A spectrum that is not that of one frame: bins with random phases (0 and 512 real).
        std::mt19937 rng(32);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (std::size_t k = 0; k < BleedFft::kBins; ++k)
            full[k] = BleedFft::Complex(dist(rng), k == 0 || k == 512 ? 0.0f : dist(rng));
        std::vector<float> a(BleedFft::kSize), b(BleedFft::kSize);
        fft.inverseReal(full.data(), a.data(), scratch);
        // Both inverses of the same arbitrary spectrum must agree within 2e-7 per sample.
        fft.inverseRealPacked(full.data(), b.data(), scratch);
        for (std::size_t n = 0; n < BleedFft::kSize; ++n)
            ASSERT_NEAR(b[n], a[n], 2e-7f) << n;

        // Round trip.
        fft.forwardRealPacked(x.data(), packed.data(), scratch);
        // The packed forward and packed inverse together must return the original frame within
        // 1e-5.
        fft.inverseRealPacked(packed.data(), b.data(), scratch);
        for (std::size_t n = 0; n < BleedFft::kSize; ++n)
            ASSERT_NEAR(b[n], x[n], 1e-5f) << n;
    }
}
