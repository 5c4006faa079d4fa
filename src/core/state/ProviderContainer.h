#pragma once

#include <QObject>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class ProviderContainer;
class Ref;

// Why a watched value was built again: the provider itself was invalidated or
// refreshed, or something it watches changed. Readers of asynchronous values
// keep showing their last result through the first and wait through the second.
enum class RebuildCause { Refreshed, DependencyChanged };

// A provider read while it was being built (a cycle), invalidated during its
// own build, or read from a container that is being destroyed.
class ProviderError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Identity of a global provider: its address. Providers are declared once as
// global constants and never copied.
class ProviderBase {
public:
    explicit ProviderBase(std::string name) : name_(std::move(name)) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

    const std::string& name() const { return name_; }

private:
    friend class ProviderContainer;
    virtual std::any buildAny(Ref& ref) const = 0;
    std::string name_;
};

// A global provider of one value of type T (usually a shared_ptr to a service
// or a notifier). `create` runs the first time a container reads it and again
// after each invalidation; it may watch other providers through its Ref.
template <typename T>
class Provider : public ProviderBase {
public:
    using Value = T;
    using Create = std::function<T(Ref&)>;

    Provider(std::string name, Create create) : ProviderBase(std::move(name)), create_(std::move(create)) {}

private:
    std::any buildAny(Ref& ref) const override { return std::any(create_(ref)); }
    Create create_;
};

// Marks a provider as holding one signed-in user's state (declared beside the
// provider, as a global): ProviderContainer::resetPerUserState discards it at
// each change of user.
class PerUserState {
public:
    explicit PerUserState(const ProviderBase& provider);
};

// Replaces a provider's own `create` in one container (root overrides).
class ProviderOverride {
public:
    const ProviderBase* provider() const { return provider_; }

private:
    template <typename T>
    friend ProviderOverride overrideWithValue(const Provider<T>& provider, T value);
    template <typename T>
    friend ProviderOverride overrideWith(const Provider<T>& provider, typename Provider<T>::Create create);
    friend class ProviderContainer;

    const ProviderBase* provider_ = nullptr;
    std::function<std::any(Ref&)> build_;
};

template <typename T>
ProviderOverride overrideWithValue(const Provider<T>& provider, T value) {
    ProviderOverride o;
    o.provider_ = &provider;
    o.build_ = [value = std::move(value)](Ref&) { return std::any(value); };
    return o;
}

template <typename T>
ProviderOverride overrideWith(const Provider<T>& provider, typename Provider<T>::Create create) {
    ProviderOverride o;
    o.provider_ = &provider;
    o.build_ = [create = std::move(create)](Ref& ref) { return std::any(create(ref)); };
    return o;
}

// What a provider's `create` receives: reads of other providers, with or
// without a dependency, and hooks run when its value is discarded.
class Ref {
public:
    // Reads `other` and rebuilds this provider whenever `other` is invalidated.
    template <typename T>
    T watch(const Provider<T>& other);
    // Reads `other` without depending on it.
    template <typename T>
    T read(const Provider<T>& other);
    // Runs when this value is discarded (invalidation or the container's end).
    void onDispose(std::function<void()> hook) { disposeHooks_.push_back(std::move(hook)); }
    // Discards this provider's value (and its dependents') when `sender` emits `signal`.
    template <typename Sender, typename Signal>
    void invalidateOn(const Sender* sender, Signal signal);

    ProviderContainer& container() { return *container_; }

private:
    friend class ProviderContainer;
    Ref(ProviderContainer* container, const ProviderBase* self) : container_(container), self_(self) {}
    ProviderContainer* container_;
    const ProviderBase* self_;
    std::vector<std::function<void()>> disposeHooks_;
    std::vector<QMetaObject::Connection> connections_;
};

// The application's provider container. Used on the UI thread only.
// Values are built lazily, cached until invalidated, and disposed in reverse
// order of creation when the container ends.
class ProviderContainer : public QObject {
    Q_OBJECT
public:
    explicit ProviderContainer(std::vector<ProviderOverride> overrides = {}, QObject* parent = nullptr);
    ~ProviderContainer() override;

    // The provider's value, built if needed. A failure of `create` propagates
    // and nothing is cached, so the next read tries again.
    template <typename T>
    T read(const Provider<T>& provider) {
        return std::any_cast<T>(readAny(provider, nullptr));
    }

    // The current value, and `onChange` with each new value after the provider
    // (or anything it watches) is invalidated, for as long as `context` lives.
    template <typename T>
    T watch(const Provider<T>& provider, const QObject* context, std::function<void(const T&)> onChange) {
        return watchRebuilds<T>(provider, context, [onChange = std::move(onChange)](const T& v, RebuildCause) {
            onChange(v);
        });
    }

    // As watch, telling each new value's cause.
    template <typename T>
    T watchRebuilds(const Provider<T>& provider, const QObject* context,
                    std::function<void(const T&, RebuildCause)> onChange) {
        T value = read(provider);
        addListener(provider, context, [onChange = std::move(onChange)](const std::any& v, RebuildCause cause) {
            onChange(std::any_cast<const T&>(v), cause);
        });
        return value;
    }

    // Discards the value and every value that watches it; watched providers
    // with listeners are rebuilt at once and their listeners called.
    void invalidate(const ProviderBase& provider) { invalidate(provider, RebuildCause::Refreshed); }

    // Discards every provider marked PerUserState, and what watches them, as
    // a changed dependency does: readers wait for the next user's values and
    // never show the last user's. Called once the signed-in user has changed.
    void resetPerUserState();

    template <typename T>
    T refresh(const Provider<T>& provider) {
        invalidate(provider);
        return read(provider);
    }

    bool isBuilt(const ProviderBase& provider) const;
    bool isOverridden(const ProviderBase& provider) const;

private:
    friend class Ref;
    struct Entry {
        std::any value;
        std::unique_ptr<Ref> ref;
        std::vector<const ProviderBase*> dependents;
        std::uint64_t order = 0;
    };
    struct Listener {
        std::uint64_t id;
        const QObject* context;
        std::function<void(const std::any&, RebuildCause)> call;
    };

    // `cause` is what the provider itself sees; its dependents always see a changed dependency.
    void invalidate(const ProviderBase& provider, RebuildCause cause);
    const std::any& readAny(const ProviderBase& provider, const ProviderBase* dependent);
    void addListener(const ProviderBase& provider, const QObject* context,
                     std::function<void(const std::any&, RebuildCause)> call);
    void disposeEntry(Entry& entry);
    void collectStale(const ProviderBase* provider, std::vector<const ProviderBase*>& out);

    std::map<const ProviderBase*, std::function<std::any(Ref&)>> overrides_;
    std::map<const ProviderBase*, Entry> entries_;
    std::map<const ProviderBase*, std::vector<Listener>> listeners_;
    std::vector<const ProviderBase*> building_;
    std::uint64_t nextOrder_ = 0;
    std::uint64_t nextListener_ = 0;
    bool disposing_ = false;
};

template <typename T>
T Ref::watch(const Provider<T>& other) {
    return std::any_cast<T>(container_->readAny(other, self_));
}

template <typename T>
T Ref::read(const Provider<T>& other) {
    return std::any_cast<T>(container_->readAny(other, nullptr));
}

template <typename Sender, typename Signal>
void Ref::invalidateOn(const Sender* sender, Signal signal) {
    ProviderContainer* container = container_;
    const ProviderBase* self = self_;
    // Queued: the signal may come while a provider is being built.
    connections_.push_back(QObject::connect(
        sender, signal, container, [container, self] { container->invalidate(*self, RebuildCause::DependencyChanged); },
        Qt::QueuedConnection));
}

// Base of the notifiers held by providers: a QObject that signals each change
// of its state.
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void stateChanged();
};

// A notifier holding one value of state.
template <typename S>
class StateNotifier : public Notifier {
public:
    explicit StateNotifier(S initial, QObject* parent = nullptr) : Notifier(parent), state_(std::move(initial)) {}
    const S& state() const { return state_; }

protected:
    void setState(S next) {
        state_ = std::move(next);
        Q_EMIT stateChanged();
    }

private:
    S state_;
};

} // namespace tw
