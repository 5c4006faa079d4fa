#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>

namespace tw::standin {

// The stand-in's data: one JSON object, each endpoint module under its own
// top-level key. Kept in memory, and in one file when a path is given (read
// at start, rewritten whole after every update).
class StateStore {
public:
    // Throws std::runtime_error when the file exists but is not a JSON object;
    // the file is then left untouched.
    explicit StateStore(std::optional<std::filesystem::path> file);

    template <typename F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        return f(static_cast<const nlohmann::json&>(root_));
    }

    template <typename F>
    auto update(F&& f) {
        std::lock_guard lock(mutex_);
        if constexpr (std::is_void_v<decltype(f(root_))>) {
            f(root_);
            saveLocked();
        } else {
            auto result = f(root_);
            saveLocked();
            return result;
        }
    }

    const std::optional<std::filesystem::path>& file() const { return file_; }

private:
    void saveLocked() const;

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    nlohmann::json root_ = nlohmann::json::object();
};

} // namespace tw::standin
