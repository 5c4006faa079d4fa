#pragma once

#include "support/StandinProcess.h"

#include <gtest/gtest.h>

namespace tw::test {

// A test suite sharing one stand-in process; each test starts with no
// scripted replies, no hanging request and an empty request log.
class StandinSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = new StandinProcess(); }
    static void TearDownTestSuite() {
        delete standin_;
        standin_ = nullptr;
    }
    void SetUp() override {
        standin_->clearScripts();
        standin_->clearRequests();
    }
    void TearDown() override { standin_->release(); }

    static inline StandinProcess* standin_ = nullptr;
};

} // namespace tw::test
