// The fast network kernels for any x86-64 (or other) CPU: plain loops over 8 floats that the
// compiler maps to whatever vector unit the baseline has.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "yamnet/network_kernels.hpp"

namespace kroa::net {
namespace {

// Eight floats as a generic vector: the compiler maps it to the baseline's vector unit.
typedef float Lanes __attribute__((vector_size(32)));

struct V {
    Lanes v;
    static V load(const float* p) {
        V r;
        std::memcpy(&r.v, p, sizeof r.v);
        return r;
    }
    static V broadcast(float x) { return {Lanes{x, x, x, x, x, x, x, x}}; }
};
inline void store(float* p, const V& a) { std::memcpy(p, &a.v, sizeof a.v); }
inline V fmadd(const V& a, const V& b, const V& c) { return {a.v * b.v + c.v}; }
inline V mul(const V& a, const V& b) { return {a.v * b.v}; }
inline V add(const V& a, const V& b) { return {a.v + b.v}; }
inline V relu(const V& a) { return {a.v > 0.0f ? a.v : Lanes{}}; }

// Two rows per tile: 4 accumulator registers per row on a 16-register baseline unit.
constexpr std::size_t kTileRows = 2;

#include "yamnet/network_kernels_impl.hpp"

}  // namespace

const KernelSet& portable_kernels() { return kKernels; }

}  // namespace kroa::net
