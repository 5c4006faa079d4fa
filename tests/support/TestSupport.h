#pragma once

#include "core/async/Background.h"

#include <QCoreApplication>
#include <QFuture>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace tw::test {

// A fresh folder under the system temporary folder, removed with its contents
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Official test vectors checked in under tests/vectors.
std::filesystem::path vectorsDir();
// Files made once by the project, under tests/fixtures.
std::filesystem::path fixturesDir();

std::vector<std::uint8_t> readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> fromHex(const std::string& hex);

// Lets events run until `done` holds; false when `cap` of real time passed first.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds cap = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + cap;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Lets background work, and the continuations it queues on this thread, end
// before a test destroys what they belong to: with this Qt a continuation
// bound to a destroyed object is not safe.
inline void drainBackgroundWork() {
    for (int quietRounds = 0; quietRounds < 3;) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        quietRounds = QThreadPool::globalInstance()->activeThreadCount() == 0 ? quietRounds + 1 : 0;
    }
}

// The value of a named placeholder among an error's (name, value) pairs;
// "<absent>" when there is none.
template <typename Args>
std::string argOf(const Args& args, const std::string& name) {
    for (const auto& [key, value] : args) {
        if (key == name) return value;
    }
    return "<absent>";
}

// Waits for a future while the event loop keeps running, then rethrows
// its exception if it failed.
template <typename T>
T await(QFuture<T> future) {
    return awaitWithEvents(std::move(future));
}

} // namespace tw::test
