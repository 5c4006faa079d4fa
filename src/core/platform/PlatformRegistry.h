#pragma once

// The registry of platform facilities, shared by the host program and the
// application library without either linking the other: both compile this
// header-only interface, the host owns the registry and the facilities, and
// hands the library a pointer to the registry when it runs the entry point.
// Calls cross the boundary as virtual calls; nothing is freed by the library.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::platform {

// One facility. A facility whose feature is not built, or that this machine
// cannot offer, is registered all the same and says so here; callers take
// the unavailable path rather than getting a pretended success.
class Facility {
public:
    virtual ~Facility() = default;
    virtual bool isAvailable() const = 0;
    // Why the facility is unavailable; empty when it is available.
    virtual std::string unavailableReason() const { return {}; }
};

// Registration names, in registration order.
inline constexpr std::array<const char*, 22> kRegistrationOrder = {
    "cloud_firestore",   "file_picker",        "file_selector", "firebase_app_check", "firebase_auth",
    "firebase_core",     "firebase_remote_config", "web_view", "local_notifications", "secure_key_storage",
    "geolocation",       "google_sign_in",     "store_review",  "local_auth",         "screenshot_prevention",
    "package_info",      "standard_directories", "printing",    "audio_recording",    "share",
    "preferences",       "url_launcher"};

class Registry {
public:
    virtual ~Registry() = default;
    // Each name once; a second registration under a name replaces nothing and returns false.
    virtual bool registerFacility(std::string_view name, Facility* facility) = 0;
    // Null when nothing is registered under that name.
    virtual Facility* find(std::string_view name) const = 0;
    // Registered names, in the order of registration.
    virtual std::vector<std::string> registeredNames() const = 0;
};

// The typed facility registered under F::kName, or null. Each registration
// name belongs to exactly one interface, so the cast is sound.
template <typename F>
F* facility(const Registry& registry) {
    return static_cast<F*>(registry.find(F::kName));
}

// The registry the host owns. It keeps the facilities alive for the whole run.
class FacilityRegistry final : public Registry {
public:
    bool registerFacility(std::string_view name, Facility* facility) override {
        if (facility == nullptr || find(name) != nullptr) {
            return false;
        }
        entries_.emplace_back(std::string(name), facility);
        return true;
    }
    Facility* find(std::string_view name) const override {
        for (const auto& [n, f] : entries_) {
            if (n == name) {
                return f;
            }
        }
        return nullptr;
    }
    std::vector<std::string> registeredNames() const override {
        std::vector<std::string> names;
        for (const auto& e : entries_) {
            names.push_back(e.first);
        }
        return names;
    }
    // Registers and keeps ownership of the facility.
    template <typename F>
    bool adopt(std::string_view name, std::unique_ptr<F> facility) {
        Facility* raw = facility.get();
        if (!registerFacility(name, raw)) {
            return false;
        }
        owned_.push_back(std::move(facility));
        return true;
    }

private:
    std::vector<std::pair<std::string, Facility*>> entries_;
    std::vector<std::unique_ptr<Facility>> owned_;
};

// A facility that is registered but cannot serve: its feature is not built
// yet, or it is inactive on this desktop build.
class UnavailableFacility final : public Facility {
public:
    explicit UnavailableFacility(std::string reason) : reason_(std::move(reason)) {}
    bool isAvailable() const override { return false; }
    std::string unavailableReason() const override { return reason_; }

private:
    std::string reason_;
};

} // namespace tw::platform

class QWidget;

namespace tw::platform {

// The application library's entry point, resolved by the host at run time:
// it runs start-up and installs the application in `view`. Returns 0 when the
// application is shown, 1 for the initialisation-error screen, 2 when start-up
// stopped with nothing shown.
using AppEntryFunction = int (*)(Registry* registry, QWidget* view);
inline constexpr const char* kAppEntrySymbol = "tarnwick_app_main";
inline constexpr const char* kAppLibraryName = "TarnwickApp";

} // namespace tw::platform
