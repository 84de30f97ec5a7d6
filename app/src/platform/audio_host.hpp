// What Kroa needs of the system's audio capture: the input devices, the default one, a
// device's own configuration, and a capture stream that hands raw buffers to a callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace kroa {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "F32", ... as the error texts name them.
const char* sample_format_name(SampleFormat f);
// Bytes of one sample of the format.
std::size_t sample_format_bytes(SampleFormat f);

struct InputDevice {
    std::string id;    // what the backend opens the device by
    std::string name;  // the name people see; empty when it cannot be read
};

struct AudioConfig {
    uint32_t channels = 0;
    uint32_t rate = 0;  // frames per second
    SampleFormat format = SampleFormat::I16;
};

// Interleaved samples of the stream's format, in native byte order. Runs on the backend's
// own thread; it must not block.
using CaptureCallback = std::function<void(const void* data, std::size_t bytes)>;

// Stops capturing when destroyed; no callback runs after the destructor returns.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual Status start() = 0;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // Input devices in the system's order; monitors of outputs are not inputs.
    virtual Result<std::vector<InputDevice>> list_inputs() = 0;
    // The system's default input; nothing when there is none or it is a monitor.
    virtual Result<std::optional<InputDevice>> default_input() = 0;
    // The configuration a stream on the device delivers without being asked for another.
    virtual Result<AudioConfig> default_config(const InputDevice& device) = 0;
    // Builds a stream that delivers buffers of `config` once started.
    virtual Result<std::unique_ptr<CaptureStream>> open_stream(const InputDevice& device,
                                                               const AudioConfig& config,
                                                               CaptureCallback callback) = 0;
};

}  // namespace kroa
