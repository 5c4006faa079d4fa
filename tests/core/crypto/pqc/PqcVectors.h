/*
 * Loads JSON vector files and decodes their hex fields; a missing file or bad hex throws, so a
 * test stops instead of comparing wrong data.
 */
#pragma once

#include "core/crypto/Bytes.h"
#include "core/crypto/Encoding.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>
#include <string>

namespace tw::test {

inline nlohmann::json loadVectors(const std::string& name) {
    std::ifstream in(vectorsDir() / name);
    if (!in) {
        throw std::runtime_error("missing vector file " + name);
    }
    return nlohmann::json::parse(in);
}

// Hex of either case; the vector files mix both.
inline Bytes hexField(const nlohmann::json& test, const char* field) {
    // An absent field throws in at(), so a misspelt name is not taken for empty bytes.
    const auto decoded = hexDecode(test.at(field).get<std::string>());
    if (!decoded) {
        throw std::runtime_error(std::string("bad hex in field ") + field);
    }
    return *decoded;
}

} // namespace tw::test
