// Conversion of the published YAMNet Keras weights (HDF5) into Kroa's weights blob.
//
// Expected file layout (Keras' HDF5 weights format): for a layer L and weight w the values
// are the dataset "/L/L/w:0" (or "/L/w:0"). Layers: "layer1/conv" (3x3x1x32), for N = 2..14
// "layerN/depthwise_conv" (3x3xmx1) and "layerN/pointwise_conv" (1x1xmxt), each followed by
// the batch normalisation "<conv>/bn" with beta, moving_mean and moving_variance (centre on,
// scale off, epsilon 1e-4), and the dense layer ("dense" or the one root group whose name
// starts with "dense") with kernel 1024x521 and bias 521.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace kroa {

inline constexpr double kBatchNormEpsilon = 1e-4;

// The blob's values in blob order, batch normalisation folded into each convolution:
// kernel * 1/sqrt(var + eps) per output channel, bias beta - mean/sqrt(var + eps).
// `dense_layer` empty: the dense layer is found by name.
Result<std::vector<double>> read_keras_yamnet(const std::string& h5_path,
                                              const std::string& dense_layer = "");

// The whole blob (header and half-precision values).
Result<std::vector<std::uint8_t>> convert_keras_yamnet(const std::string& h5_path,
                                                       const std::string& dense_layer = "");

}  // namespace kroa
