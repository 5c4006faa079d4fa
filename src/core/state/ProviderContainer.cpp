/*
 * Builds, caches and discards provider values, keyed by the provider's address. Reads end in
 * readAny, which returns the cached entry or builds one, and records the provider that asked as a
 * dependent. invalidate follows those records to find what is stale, discards it, then rebuilds
 * what has listeners and passes them the new value. building_ is the stack of builds in progress,
 * which both paths check to refuse cycles.
 */
#include "core/state/ProviderContainer.h"

#include "core/log/Console.h"

#include <algorithm>
#include <vector>

namespace tw {

namespace {
// Filled while globals are built, read on the UI thread afterwards.
std::vector<const ProviderBase*>& perUserProviders() {
    // A local static exists from the first call on, whichever file's globals happen to be
    // constructed first.
    static std::vector<const ProviderBase*> providers;
    return providers;
}
} // namespace

PerUserState::PerUserState(const ProviderBase& provider) { perUserProviders().push_back(&provider); }

void ProviderContainer::resetPerUserState() {
    for (const ProviderBase* provider : perUserProviders()) invalidate(*provider, RebuildCause::DependencyChanged);
}

ProviderContainer::ProviderContainer(std::vector<ProviderOverride> overrides, QObject* parent) : QObject(parent) {
    for (auto& o : overrides) {
        // When a provider is overridden twice, the later override wins.
        overrides_[o.provider_] = std::move(o.build_);
    }
}

ProviderContainer::~ProviderContainer() {
    // Set before any hook runs: from here on a read throws and an invalidation does nothing.
    disposing_ = true;
    std::vector<std::pair<std::uint64_t, const ProviderBase*>> order;
    for (auto& [p, e] : entries_) {
        order.emplace_back(e.order, p);
    }
    std::sort(order.begin(), order.end());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        disposeEntry(entries_.at(it->second));
    }
}

bool ProviderContainer::isBuilt(const ProviderBase& provider) const { return entries_.count(&provider) != 0; }

bool ProviderContainer::isOverridden(const ProviderBase& provider) const {
    return overrides_.count(&provider) != 0;
}

const std::any& ProviderContainer::readAny(const ProviderBase& provider, const ProviderBase* dependent) {
    if (disposing_) {
        throw ProviderError("provider " + provider.name() + " read while its container is being disposed");
    }
    auto found = entries_.find(&provider);
    if (found == entries_.end()) {
        // An entry is stored only once its build has ended, so a provider found here without one
        // has been reached again from its own build.
        if (std::find(building_.begin(), building_.end(), &provider) != building_.end()) {
            throw ProviderError("provider " + provider.name() + " depends on itself");
        }
        auto ref = std::unique_ptr<Ref>(new Ref(this, &provider));
        building_.push_back(&provider);
        std::any value;
        try {
            auto o = overrides_.find(&provider);
            value = o != overrides_.end() ? o->second(*ref) : provider.buildAny(*ref);
        } catch (...) {
            building_.pop_back();
            // Hooks and connections registered before the throw are still released, through a
            // temporary entry that never enters the map.
            Entry failed;
            failed.ref = std::move(ref);
            disposeEntry(failed);
            throw;
        }
        building_.pop_back();
        Entry entry;
        entry.value = std::move(value);
        entry.ref = std::move(ref);
        // Numbered after the build: if A watches B while being built, B gets 0 and A gets 1, so
        // the destructor disposes A first.
        entry.order = nextOrder_++;
        found = entries_.emplace(&provider, std::move(entry)).first;
    }
    if (dependent != nullptr) {
        auto& deps = found->second.dependents;
        if (std::find(deps.begin(), deps.end(), dependent) == deps.end()) {
            deps.push_back(dependent);
        }
    }
    // The reference points into the map and holds only until this entry is erased.
    return found->second.value;
}

void ProviderContainer::disposeEntry(Entry& entry) {
    if (!entry.ref) {
        return;
    }
    for (auto& c : entry.ref->connections_) {
        QObject::disconnect(c);
    }
    // Moved out first, so a hook that registers another cannot disturb this loop.
    auto hooks = std::move(entry.ref->disposeHooks_);
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        try {
            (*it)();
        } catch (const std::exception& e) {
            // A failing hook must not keep the others from releasing their resources.
            consoleLine(std::string("[PROVIDER] dispose hook failed: ") + e.what());
        } catch (...) {
            consoleLine("[PROVIDER] dispose hook failed");
        }
    }
    entry.ref.reset();
}

void ProviderContainer::collectStale(const ProviderBase* provider, std::vector<const ProviderBase*>& out) {
    if (std::find(out.begin(), out.end(), provider) != out.end()) {
        return;
    }
    out.push_back(provider);
    auto found = entries_.find(provider);
    // A provider without an entry stays in the list, so listeners whose last rebuild failed get a
    // new attempt.
    if (found == entries_.end()) {
        return;
    }
    const auto dependents = found->second.dependents;
    for (const ProviderBase* d : dependents) {
        collectStale(d, out);
    }
}

void ProviderContainer::invalidate(const ProviderBase& provider, RebuildCause cause) {
    if (disposing_) {
        return;
    }
    std::vector<const ProviderBase*> stale;
    collectStale(&provider, stale);
    // Checked before anything is discarded, so a throw here leaves every entry in place.
    for (const ProviderBase* p : stale) {
        if (std::find(building_.begin(), building_.end(), p) != building_.end()) {
            throw ProviderError("provider " + p->name() + " invalidated while it is being built");
        }
    }
    // Dependents go first, so that their hooks still see what they depend on.
    for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
        auto found = entries_.find(*it);
        if (found != entries_.end()) {
            // Out of the map before its hooks run, so they cannot read the entry being discarded,
            // while the value itself lives until they are done.
            Entry entry = std::move(found->second);
            entries_.erase(found);
            disposeEntry(entry);
        }
    }
    for (const ProviderBase* p : stale) {
        auto listeners = listeners_.find(p);
        if (listeners == listeners_.end() || listeners->second.empty()) {
            continue;
        }
        // A copy, since a listener may add or remove listeners while the loop runs.
        const auto calls = listeners->second;
        const std::any* value = nullptr;
        try {
            value = &readAny(*p, nullptr);
        } catch (const std::exception& e) {
            // The listeners are not called and keep what they last received.
            consoleLine("[PROVIDER] rebuilding " + p->name() + " failed: " + e.what());
            continue;
        }
        const std::any copy = *value; // a listener may invalidate again
        for (const auto& l : calls) {
            // An earlier listener may have destroyed this one's context.
            const auto& current = listeners_[p];
            if (std::none_of(current.begin(), current.end(), [&l](const Listener& c) { return c.id == l.id; })) {
                continue;
            }
            // If B watches A and A is refreshed, A's listeners get Refreshed and B's get
            // DependencyChanged.
            l.call(copy, p == &provider ? cause : RebuildCause::DependencyChanged);
        }
    }
}

void ProviderContainer::addListener(const ProviderBase& provider, const QObject* context,
                                    std::function<void(const std::any&, RebuildCause)> call) {
    const std::uint64_t id = nextListener_++;
    listeners_[&provider].push_back(Listener{id, context, std::move(call)});
    if (context != nullptr) {
        const ProviderBase* p = &provider;
        // Matched by id, since one context may hold several listeners. A listener with no context
        // stays until the container ends.
        QObject::connect(context, &QObject::destroyed, this, [this, p, id] {
            auto& list = listeners_[p];
            list.erase(std::remove_if(list.begin(), list.end(), [id](const Listener& l) { return l.id == id; }),
                       list.end());
        });
    }
}

} // namespace tw
