#pragma once

// The screen gallery: every screen of the application, built with fake
// providers in the states worth looking at, rendered at the mobile design
// size and a desktop size in French and English.
#include "core/state/ProviderContainer.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tw::gallery {

// One rendering of one screen: the provider container it reads (built at
// first use from the overrides given before), and what runs once it is shown
// and when it is put away.
class Scene {
public:
    explicit Scene(QSize size) : size_(size) {}
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    QSize size() const { return size_; }
    bool isDesktop() const;

    void override(ProviderOverride providerOverride);
    ProviderContainer& container();

    // Runs after the screen was shown and its first background work settled
    // (typing into fields, pressing buttons, ...).
    void afterShown(std::function<void(QWidget* screen)> step) { afterShown_.push_back(std::move(step)); }
    // Runs before the screen is destroyed (releasing held fakes, ...).
    void atEnd(std::function<void()> step) { atEnd_.push_back(std::move(step)); }

    void runAfterShown(QWidget* screen);
    void runAtEnd();

private:
    QSize size_;
    std::vector<ProviderOverride> overrides_;
    std::unique_ptr<ProviderContainer> container_;
    std::vector<std::function<void(QWidget*)>> afterShown_;
    std::vector<std::function<void()>> atEnd_;
};

using Builder = std::function<QWidget*(Scene&)>;

struct Entry {
    std::string screen; // the screen's source file in snake case, as its translation keys
    std::string state;  // "default", "loading", "error", "filled", ...
    Builder build;
};

class Gallery {
public:
    // One line per screen and state.
    void add(std::string screen, std::string state, Builder build);
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// Registration files: one per feature folder under screens/, each ending
// with TW_GALLERY_SCREENS(name, installFunction).
using InstallFunction = void (*)(Gallery&);
struct Registration {
    const char* name;
    InstallFunction install;
};
std::vector<Registration>& registrations();
struct Registrar {
    Registrar(const char* name, InstallFunction install) { registrations().push_back({name, install}); }
};

} // namespace tw::gallery

#define TW_GALLERY_SCREENS(name, install) \
    static ::tw::gallery::Registrar tw_gallery_registrar_##name(#name, install)
