#include "yamnet_convert_lib.hpp"

#include <hdf5.h>

#include <cmath>
#include <sstream>

#include "yamnet/blob.hpp"

namespace kroa {

namespace {

// Closes an HDF5 handle at scope exit.
class Handle {
public:
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Handle() {
        if (id_ >= 0) close_(id_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

std::string shape_text(const std::vector<hsize_t>& dims) {
    std::ostringstream s;
    s << '(';
    for (std::size_t i = 0; i < dims.size(); ++i) s << (i ? "," : "") << dims[i];
    s << ')';
    return s.str();
}

// True when every component of an absolute path exists.
bool path_exists(hid_t file, const std::string& path) {
    std::size_t at = 1;
    while (true) {
        const std::size_t slash = path.find('/', at);
        const std::string prefix = path.substr(0, slash);
        if (H5Lexists(file, prefix.c_str(), H5P_DEFAULT) <= 0) return false;
        if (slash == std::string::npos) return true;
        at = slash + 1;
    }
}

class KerasFile {
public:
    explicit KerasFile(hid_t file) : file_(file) {}

    // The values of weight `w` of layer `layer`, which must have exactly `shape`.
    Result<std::vector<double>> read(const std::string& layer, const std::string& w,
                                     const std::vector<hsize_t>& shape) const {
        std::string path = "/" + layer + "/" + layer + "/" + w + ":0";
        if (!path_exists(file_, path)) path = "/" + layer + "/" + w + ":0";
        if (!path_exists(file_, path))
            return err("lipsa|no dataset /" + layer + "/" + layer + "/" + w + ":0");
        Handle ds(H5Dopen2(file_, path.c_str(), H5P_DEFAULT), H5Dclose);
        if (!ds.ok()) return err("hdf5|cannot open " + path);
        Handle space(H5Dget_space(ds.get()), H5Sclose);
        const int rank = space.ok() ? H5Sget_simple_extent_ndims(space.get()) : -1;
        if (rank < 0) return err("hdf5|cannot read the shape of " + path);
        std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
        H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
        if (dims != shape)
            return err("forma|" + path + " is " + shape_text(dims) + ", expected " +
                       shape_text(shape));
        std::size_t count = 1;
        for (hsize_t d : dims) count *= d;
        std::vector<double> values(count);
        if (H5Dread(ds.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                    values.data()) < 0)
            return err("hdf5|cannot read " + path);
        return values;
    }

private:
    hid_t file_;
};

// Per-channel scale 1/sqrt(var + eps) and shifted bias of a batch normalisation.
struct Fold {
    std::vector<double> scale, bias;
};

Result<Fold> batch_norm(const KerasFile& f, const std::string& conv, hsize_t channels) {
    const std::string bn = conv + "/bn";
    auto beta = f.read(bn, "beta", {channels});
    if (!beta) return err(beta.error());
    auto mean = f.read(bn, "moving_mean", {channels});
    if (!mean) return err(mean.error());
    auto var = f.read(bn, "moving_variance", {channels});
    if (!var) return err(var.error());
    Fold fold;
    for (hsize_t c = 0; c < channels; ++c) {
        const double v = (*var)[c] + kBatchNormEpsilon;
        if (!(v > 0.0) || !std::isfinite(v))
            return err("forma|" + bn + " has a variance that is not positive");
        const double s = 1.0 / std::sqrt(v);
        fold.scale.push_back(s);
        fold.bias.push_back((*beta)[c] - (*mean)[c] * s);
    }
    return fold;
}

// Appends a convolution kernel scaled per channel, then its folded bias. The kernel's
// flattened index i belongs to channel i % channels: the output channel is the last axis of
// a convolution kernel, and of a depthwise kernel (3x3xmx1) the channel is the next to last
// before an axis of one.
Status append_conv(const KerasFile& f, const std::string& conv, const std::vector<hsize_t>& shape,
                   hsize_t channels, std::vector<double>& out) {
    auto kernel = f.read(conv, "kernel", shape);
    if (!kernel) return err(kernel.error());
    auto fold = batch_norm(f, conv, channels);
    if (!fold) return err(fold.error());
    for (std::size_t i = 0; i < kernel->size(); ++i)
        out.push_back((*kernel)[i] * fold->scale[i % channels]);
    out.insert(out.end(), fold->bias.begin(), fold->bias.end());
    return ok_status();
}

herr_t collect_dense(hid_t, const char* name, const H5L_info_t*, void* data) {
    const std::string n(name);
    if (n.rfind("dense", 0) == 0) static_cast<std::vector<std::string>*>(data)->push_back(n);
    return 0;
}

}  // namespace

Result<std::vector<double>> read_keras_yamnet(const std::string& h5_path,
                                              const std::string& dense_layer) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Handle file(H5Fopen(h5_path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) return err("hdf5|cannot open " + h5_path + " as an HDF5 file");
    const KerasFile f(file.get());

    std::vector<double> values;
    values.reserve(kBlobValueCount);
    if (auto s = append_conv(f, "layer1/conv", {3, 3, 1, kFirstConvFilters}, kFirstConvFilters,
                             values);
        !s)
        return err(s.error());
    hsize_t m = kFirstConvFilters;
    for (std::size_t b = 0; b < kBlockTable.size(); ++b) {
        const std::string layer = "layer" + std::to_string(b + 2);
        const hsize_t t = kBlockTable[b].out;
        if (auto s = append_conv(f, layer + "/depthwise_conv", {3, 3, m, 1}, m, values); !s)
            return err(s.error());
        if (auto s = append_conv(f, layer + "/pointwise_conv", {1, 1, m, t}, t, values); !s)
            return err(s.error());
        m = t;
    }

    std::string dense = dense_layer;
    if (dense.empty()) {
        std::vector<std::string> found;
        H5Literate(file.get(), H5_INDEX_NAME, H5_ITER_INC, nullptr, collect_dense, &found);
        if (found.size() != 1)
            return err("lipsa|expected one dense layer at the root, found " +
                       std::to_string(found.size()));
        dense = found.front();
    }
    auto kernel = f.read(dense, "kernel", {kEmbeddingSize, kYamnetClasses});
    if (!kernel) return err(kernel.error());
    auto bias = f.read(dense, "bias", {kYamnetClasses});
    if (!bias) return err(bias.error());
    values.insert(values.end(), kernel->begin(), kernel->end());
    values.insert(values.end(), bias->begin(), bias->end());
    if (values.size() != kBlobValueCount) return err("forma|the layers hold the wrong number of values");
    return values;
}

Result<std::vector<std::uint8_t>> convert_keras_yamnet(const std::string& h5_path,
                                                       const std::string& dense_layer) {
    auto values = read_keras_yamnet(h5_path, dense_layer);
    if (!values) return err(values.error());
    return encode_blob(*values);
}

}  // namespace kroa
