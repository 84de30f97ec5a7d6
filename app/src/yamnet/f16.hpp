// IEEE 754 half precision, the storage form of the classifier weights.
#pragma once

#include <cstdint>

namespace kroa {

// Exact for every code: normals, subnormals, signed zeros, infinities and NaN payloads.
float half_to_float(std::uint16_t h);

// Round to nearest, ties to even; too large gives infinity, NaN stays NaN (quiet).
std::uint16_t half_from_double(double x);

}  // namespace kroa
