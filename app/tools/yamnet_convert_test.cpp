#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "yamnet/blob.hpp"
#include "yamnet/f16.hpp"
#include "yamnet/model.hpp"
#include "yamnet_convert_lib.hpp"

namespace kroa {
namespace {

namespace fs = std::filesystem;

// The weights of a fake YAMNet in Keras' naming: layer -> weight -> (shape, values).
struct Weight {
    std::vector<hsize_t> shape;
    std::vector<float> values;
};
using Layers = std::map<std::string, std::map<std::string, Weight>>;

Layers fake_keras_model(const std::string& dense_name = "dense") {
    std::uint64_t state = 99;
    auto uniform = [&](float lo, float hi) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * static_cast<float>(state >> 40) / static_cast<float>(1 << 24);
    };
    auto weight = [&](std::vector<hsize_t> shape, float lo, float hi) {
        std::size_t n = 1;
        for (hsize_t d : shape) n *= d;
        Weight w{shape, std::vector<float>(n)};
        for (float& v : w.values) v = uniform(lo, hi);
        return w;
    };
    Layers layers;
    auto conv = [&](const std::string& name, std::vector<hsize_t> shape, hsize_t channels) {
        layers[name]["kernel"] = weight(shape, -0.5f, 0.5f);
        layers[name + "/bn"]["beta"] = weight({channels}, -1.0f, 1.0f);
        layers[name + "/bn"]["moving_mean"] = weight({channels}, -2.0f, 2.0f);
        layers[name + "/bn"]["moving_variance"] = weight({channels}, 0.0f, 4.0f);
    };
    conv("layer1/conv", {3, 3, 1, 32}, 32);
    hsize_t m = 32;
    for (std::size_t b = 0; b < kBlockTable.size(); ++b) {
        const std::string layer = "layer" + std::to_string(b + 2);
        conv(layer + "/depthwise_conv", {3, 3, m, 1}, m);
        conv(layer + "/pointwise_conv", {1, 1, m, kBlockTable[b].out}, kBlockTable[b].out);
        m = kBlockTable[b].out;
    }
    layers[dense_name]["kernel"] = weight({1024, 521}, -0.1f, 0.1f);
    layers[dense_name]["bias"] = weight({521}, -3.0f, 3.0f);
    return layers;
}

// Writes the layers as Keras does ("/L/L/w:0"), or with the flat form "/L/w:0".
void write_h5(const fs::path& path, const Layers& layers, bool nested = true) {
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    for (const char* empty : {"/input_1", "/reshape", "/global_average_pooling2d"})
        H5Gclose(H5Gcreate2(file, empty, lcpl, H5P_DEFAULT, H5P_DEFAULT));
    for (const auto& [layer, weights] : layers)
        for (const auto& [name, w] : weights) {
            const std::string ds_path =
                "/" + layer + (nested ? "/" + layer : std::string()) + "/" + name + ":0";
            const hid_t space = H5Screate_simple(static_cast<int>(w.shape.size()), w.shape.data(), nullptr);
            const hid_t ds = H5Dcreate2(file, ds_path.c_str(), H5T_IEEE_F32LE, space, lcpl,
                                        H5P_DEFAULT, H5P_DEFAULT);
            ASSERT_GE(ds, 0) << ds_path;
            ASSERT_GE(H5Dwrite(ds, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, w.values.data()), 0);
            H5Dclose(ds);
            H5Sclose(space);
        }
    H5Pclose(lcpl);
    H5Fclose(file);
}

// The blob's values as the folding defines them, layer by layer.
std::vector<double> folded(const Layers& layers, const std::string& dense_name = "dense") {
    std::vector<double> out;
    auto conv = [&](const std::string& name, std::size_t channels) {
        const auto& bn = layers.at(name + "/bn");
        const std::vector<float>& kernel = layers.at(name).at("kernel").values;
        for (std::size_t i = 0; i < kernel.size(); ++i) {
            const std::size_t c = i % channels;
            out.push_back(kernel[i] * (1.0 / std::sqrt(double(bn.at("moving_variance").values[c]) + 1e-4)));
        }
        for (std::size_t c = 0; c < channels; ++c)
            out.push_back(bn.at("beta").values[c] -
                          bn.at("moving_mean").values[c] *
                              (1.0 / std::sqrt(double(bn.at("moving_variance").values[c]) + 1e-4)));
    };
    conv("layer1/conv", 32);
    std::size_t m = 32;
    for (std::size_t b = 0; b < kBlockTable.size(); ++b) {
        conv("layer" + std::to_string(b + 2) + "/depthwise_conv", m);
        conv("layer" + std::to_string(b + 2) + "/pointwise_conv", kBlockTable[b].out);
        m = kBlockTable[b].out;
    }
    for (float v : layers.at(dense_name).at("kernel").values) out.push_back(v);
    for (float v : layers.at(dense_name).at("bias").values) out.push_back(v);
    return out;
}

class YamnetConvert : public ::testing::Test {
protected:
    test_support::TempDir tmp_;
    fs::path dir_ = tmp_.path();
};

TEST_F(YamnetConvert, FoldsBatchNormalisationIntoEveryLayerInBlobOrder) {
    const Layers layers = fake_keras_model();
    write_h5(dir_ / "yamnet.h5", layers);
    auto blob = convert_keras_yamnet(dir_ / "yamnet.h5");
    ASSERT_TRUE(blob.ok()) << blob.error();
    ASSERT_EQ(blob->size(), kBlobBytes);
    EXPECT_EQ(encode_blob(folded(layers)), *blob);

    // Spot checks against hand-placed values: layer 7's pointwise kernel starts at the value
    // the layout gives block 6's pointwise kernel, the dense bias is copied as it is.
    const YamnetModel m = parse_model(*blob);
    const auto& pw = layers.at("layer7/pointwise_conv");
    const double s0 = 1.0 / std::sqrt(double(layers.at("layer7/pointwise_conv/bn").at("moving_variance").values[0]) + 1e-4);
    EXPECT_EQ(m.blocks[5].pointwise_kernel.at(0, 0), half_to_float(half_from_double(pw.at("kernel").values[0] * s0)));
    EXPECT_EQ(m.dense_bias[520], half_to_float(half_from_double(layers.at("dense").at("bias").values[520])));
}

TEST_F(YamnetConvert, AcceptsTheFlatLayoutAndAnyDenseName) {
    const Layers layers = fake_keras_model("dense_1");
    write_h5(dir_ / "flat.h5", layers, false);
    auto blob = convert_keras_yamnet(dir_ / "flat.h5");
    ASSERT_TRUE(blob.ok()) << blob.error();
    EXPECT_EQ(encode_blob(folded(layers, "dense_1")), *blob);
}

TEST_F(YamnetConvert, RefusesFilesThatDoNotFit) {
    {
        Layers layers = fake_keras_model();
        layers["layer9/pointwise_conv/bn"].erase("moving_variance");
        write_h5(dir_ / "missing.h5", layers);
        auto r = convert_keras_yamnet(dir_ / "missing.h5");
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find("layer9/pointwise_conv/bn/moving_variance:0"), std::string::npos) << r.error();
    }
    {
        Layers layers = fake_keras_model();
        layers["layer3/depthwise_conv"]["kernel"].shape = {3, 3, 1, 64};
        write_h5(dir_ / "shape.h5", layers);
        auto r = convert_keras_yamnet(dir_ / "shape.h5");
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find("(3,3,1,64), expected (3,3,64,1)"), std::string::npos) << r.error();
    }
    {
        Layers layers = fake_keras_model();
        layers["dense_2"] = layers["dense"];
        write_h5(dir_ / "two_dense.h5", layers);
        EXPECT_FALSE(convert_keras_yamnet(dir_ / "two_dense.h5").ok());
        EXPECT_TRUE(convert_keras_yamnet(dir_ / "two_dense.h5", "dense_2").ok());
    }
    {
        Layers layers = fake_keras_model();
        layers["layer1/conv/bn"]["moving_variance"].values[3] = -1.0f;
        write_h5(dir_ / "variance.h5", layers);
        EXPECT_FALSE(convert_keras_yamnet(dir_ / "variance.h5").ok());
    }
    std::ofstream(dir_ / "text.h5") << "not hdf5";
    EXPECT_FALSE(convert_keras_yamnet(dir_ / "text.h5").ok());
    EXPECT_FALSE(convert_keras_yamnet(dir_ / "absent.h5").ok());
}

int run_tool(const std::string& args) {
    const int status = std::system((std::string(KROA_YAMNET_CONVERT) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(YamnetConvert, ToolWritesTheBlob) {
    const Layers layers = fake_keras_model();
    write_h5(dir_ / "yamnet.h5", layers);
    const fs::path out = dir_ / "yamnet.bin";
    ASSERT_EQ(run_tool((dir_ / "yamnet.h5").string() + " " + out.string()), 0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, encode_blob(folded(layers)));

    EXPECT_EQ(run_tool((dir_ / "absent.h5").string() + " " + (dir_ / "no.bin").string()), 1);
    EXPECT_FALSE(fs::exists(dir_ / "no.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "no.bin.tmp"));
    EXPECT_EQ(run_tool(""), 2);
}

}  // namespace
}  // namespace kroa
