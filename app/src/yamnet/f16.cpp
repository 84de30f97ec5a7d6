#include "yamnet/f16.hpp"

#include <bit>
#include <cmath>

namespace kroa {

float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t exp = (h >> 10) & 0x1fu;
    std::uint32_t frac = h & 0x3ffu;
    std::uint32_t bits;
    if (exp == 31) {
        bits = sign | 0x7f800000u | (frac << 13);
    } else if (exp != 0) {
        bits = sign | ((exp - 15 + 127) << 23) | (frac << 13);
    } else if (frac == 0) {
        bits = sign;
    } else {
        // Subnormal: shift the fraction up until its leading one becomes the implicit bit.
        std::uint32_t e = 127 - 15 + 1;
        while ((frac & 0x400u) == 0) {
            frac <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((frac & 0x3ffu) << 13);
    }
    return std::bit_cast<float>(bits);
}

std::uint16_t half_from_double(double x) {
    const std::uint16_t sign = std::signbit(x) ? 0x8000u : 0u;
    if (std::isnan(x)) return sign | 0x7e00u;
    const double a = std::fabs(x);
    // 65520 lies half way between the largest half (65504) and 2^16; ties go to even, i.e. up.
    if (a >= 65520.0) return sign | 0x7c00u;
    if (a < std::ldexp(1.0, -14)) {
        // Subnormal range: the value in units of 2^-24, rounded; 1024 units is the smallest
        // normal, whose code follows on naturally.
        const double units = std::nearbyint(std::ldexp(a, 24));
        return sign | static_cast<std::uint16_t>(units);
    }
    int e2 = 0;
    const double m = std::frexp(a, &e2);  // a = m * 2^e2, m in [0.5, 1)
    int exp = e2 - 1 + 15;
    double frac = std::nearbyint((m * 2.0 - 1.0) * 1024.0);
    if (frac == 1024.0) {
        frac = 0.0;
        ++exp;
    }
    if (exp >= 31) return sign | 0x7c00u;
    return sign | static_cast<std::uint16_t>((exp << 10) | static_cast<int>(frac));
}

}  // namespace kroa
