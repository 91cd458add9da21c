// The program installs the tolerant key-signature rule before it reads any
// file; the loader tests run under the same condition.
#include <gtest/gtest.h>

#include "midi/key_signature.h"

namespace {

class TolerantKeys : public ::testing::Environment {
public:
    void SetUp() override { tolvo::install_tolerant_key_signature_rule({}); }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new TolerantKeys);

}  // namespace
