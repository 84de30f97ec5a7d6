// A secret box for tests: the same prefix, a reversible body that is not the plain text, and
// switches that make either direction fail.
#pragma once

#include <string>
#include <string_view>

#include "platform/secret_box.hpp"

namespace kroa::test_support {

class MemorySecretBox final : public SecretBox {
public:
    Result<std::string> protect(std::string_view plain) override;
    Result<std::string> unprotect(std::string_view stored) override;
    bool fail_protect = false;
    bool fail_unprotect = false;
};

}  // namespace kroa::test_support
