/*
 * Keeps the overrides and steps queued for one picture, and the list of screens to draw. Overrides
 * count only until container() is first called; steps run in the order added.
 */
#include "framework/Gallery.h"

#include "core/ui/AdaptiveLayout.h"

namespace tw::gallery {

Scene::~Scene() = default;

bool Scene::isDesktop() const { return AdaptiveLayout::isDesktopWidth(size_.width()); }

void Scene::override(ProviderOverride providerOverride) { overrides_.push_back(std::move(providerOverride)); }

ProviderContainer& Scene::container() {
    if (!container_) container_ = std::make_unique<ProviderContainer>(overrides_);
    return *container_;
}

void Scene::runAfterShown(QWidget* screen) {
    for (auto& step : afterShown_) step(screen);
}

void Scene::runAtEnd() {
    for (auto& step : atEnd_) step();
    atEnd_.clear();
}

void Gallery::add(std::string screen, std::string state, Builder build) {
    entries_.push_back({std::move(screen), std::move(state), std::move(build)});
}

std::vector<Registration>& registrations() {
    // Being local to the function, the list exists before the first static Registrar pushes to it.
    static std::vector<Registration> list;
    return list;
}

} // namespace tw::gallery
