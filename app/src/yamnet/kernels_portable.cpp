// The fast network kernels for any x86-64 (or other) CPU: plain loops over 8 floats that the
// compiler maps to whatever vector unit the baseline has.
#include <algorithm>
#include <cstddef>

#include "yamnet/network_kernels.hpp"

namespace kroa::net {
namespace {

struct V {
    float v[8];
    static V load(const float* p) {
        V r;
        for (int i = 0; i < 8; ++i) r.v[i] = p[i];
        return r;
    }
    static V broadcast(float x) {
        V r;
        for (int i = 0; i < 8; ++i) r.v[i] = x;
        return r;
    }
};
inline void store(float* p, const V& a) {
    for (int i = 0; i < 8; ++i) p[i] = a.v[i];
}
inline V fmadd(const V& a, const V& b, const V& c) {
    V r;
    for (int i = 0; i < 8; ++i) r.v[i] = a.v[i] * b.v[i] + c.v[i];
    return r;
}
inline V mul(const V& a, const V& b) {
    V r;
    for (int i = 0; i < 8; ++i) r.v[i] = a.v[i] * b.v[i];
    return r;
}
inline V add(const V& a, const V& b) {
    V r;
    for (int i = 0; i < 8; ++i) r.v[i] = a.v[i] + b.v[i];
    return r;
}
inline V relu(const V& a) {
    V r;
    for (int i = 0; i < 8; ++i) r.v[i] = a.v[i] > 0.0f ? a.v[i] : 0.0f;
    return r;
}

#include "yamnet/network_kernels_impl.hpp"

}  // namespace

const KernelSet& portable_kernels() { return kKernels; }

}  // namespace kroa::net
