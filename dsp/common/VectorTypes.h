// GCC vector types of 4, 8 and 16 floats and unaligned loads and stores of them, for kernels that
// are written once and compiled for several instruction sets (SSE2, AVX2, AVX-512) by target
// attributes. The helpers are always inlined, so no wide vector crosses a call.
#pragma once

// Returning a wide vector from a function compiled for the baseline would change the ABI; these
// are only instantiated inside AVX2 and AVX-512 functions and always inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brindlecot::dsp::simd {

typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));

template <typename F> __attribute__((always_inline)) inline F load(const float* p)
{
    F v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <typename F> __attribute__((always_inline)) inline void store(float* p, const F& v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

} // namespace brindlecot::dsp::simd

#pragma GCC diagnostic pop
