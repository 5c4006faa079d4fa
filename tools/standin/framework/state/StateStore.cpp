/*
 * Loads the JSON root once in the constructor and writes it back through a temporary file.
 * update() calls saveLocked() with mutex_ held, so one store's saves never overlap.
 */
#include "framework/state/StateStore.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tw::standin {

StateStore::StateStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    if (!file_ || !std::filesystem::exists(*file_)) return;
    std::ifstream in(*file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) return;
    // With exceptions off, a syntax error yields a discarded value, which is_object() rejects just
    // as it does an array.
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (!parsed.is_object()) {
        throw std::runtime_error("state file " + file_->string() + " is not a JSON object; left as it is");
    }
    root_ = std::move(parsed);
}

void StateStore::saveLocked() const {
    if (!file_) return;
    if (file_->has_parent_path()) std::filesystem::create_directories(file_->parent_path());
    const std::filesystem::path temp = file_->string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << root_.dump(2);
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    // The block above closes the stream first, flushing buffered text before the rename; a throw
    // there leaves the old file in place.
    std::filesystem::rename(temp, *file_);
}

} // namespace tw::standin
