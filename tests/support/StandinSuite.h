#pragma once

#include "support/StandinProcess.h"

#include <gtest/gtest.h>

namespace tw::test {

// One stand-in process for a whole suite of a fixture built on `Base`:
// started before the suite's first test, stopped after its last.
template <class Base = ::testing::Test>
class SharedStandin : public Base {
protected:
    static void SetUpTestSuite() {
        Base::SetUpTestSuite();
        standin_ = new StandinProcess();
    }
    static void TearDownTestSuite() {
        delete standin_;
        standin_ = nullptr;
        Base::TearDownTestSuite();
    }

    static inline StandinProcess* standin_ = nullptr;
};

// A test suite sharing one stand-in process; each test starts with no
// scripted replies, no hanging request and an empty request log.
class StandinSuite : public SharedStandin<> {
protected:
    void SetUp() override {
        standin_->clearScripts();
        standin_->clearRequests();
    }
    void TearDown() override { standin_->release(); }
};

} // namespace tw::test
