// The audio host over the PulseAudio client library (also served by PipeWire's pulse
// server). Each call opens its own connection: device questions are rare, and a capture
// stream keeps its connection for as long as it lives.
#pragma once

#include <memory>

#include "platform/audio_host.hpp"

namespace kroa {

std::shared_ptr<AudioHost> pulse_audio_host();

}  // namespace kroa
