// The fast network kernels with AVX2 and FMA, chosen at run time only on CPUs that have both.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "yamnet/network_kernels.hpp"

// Only the functions in between get the instructions (clang's form of GCC's target pragma):
// inline functions of shared headers must stay callable on any CPU.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace kroa::net {
namespace {

struct V {
    __m256 v;
    static V load(const float* p) { return {_mm256_loadu_ps(p)}; }
    static V broadcast(float x) { return {_mm256_set1_ps(x)}; }
};
inline void store(float* p, V a) { _mm256_storeu_ps(p, a.v); }
inline V fmadd(V a, V b, V c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
inline V mul(V a, V b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline V add(V a, V b) { return {_mm256_add_ps(a.v, b.v)}; }
inline V relu(V a) { return {_mm256_max_ps(a.v, _mm256_setzero_ps())}; }

// Six rows per tile: 12 accumulators, 2 weight rows and a broadcast in 16 registers.
constexpr std::size_t kTileRows = 6;

#include "yamnet/network_kernels_impl.hpp"

const KernelSet& avx2_set() { return kKernels; }

}  // namespace
}  // namespace kroa::net

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace kroa::net {

const KernelSet& avx2_kernels() { return avx2_set(); }

}  // namespace kroa::net
