#pragma once

#include "core/crypto/Bytes.h"
#include "core/state/ProviderContainer.h"
#include "features/sovereignty/binding/IdentityRecord.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

struct SeedImportState {
    // The words typed, in the case typed.
    std::vector<std::string> enteredWords;
    bool isLoading = false;
    // A translation key shown above the input.
    std::optional<std::string> errorKey;
    // The phrase is stored: the screen shows kSuccessMessage and returns to the first route.
    bool restored = false;
    // What the evaluation answered for the last restore that reached it.
    std::optional<IdentityBindingStatus> evaluation;
};

// The logic of the phrase import, for a screen to drive. A phrase is stored only
// when it belongs to the signed-in account (matches) or the account has nothing
// to compare it with (unbound, which is then bound). Used on the UI thread; the
// key derivation, the evaluation and the binding run on the thread pool.
class SeedImportController : public StateNotifier<SeedImportState> {
public:
    static constexpr std::size_t kWordCount = 12;
    static constexpr const char* kErrorInvalid = "sovereignty.recovery.error_invalid";
    static constexpr const char* kErrorMismatch = "sovereignty.identity.error_mismatch";
    static constexpr const char* kErrorUnverified = "sovereignty.identity.error_unverified";
    static constexpr const char* kErrorGeneric = "errors.generic";
    static constexpr const char* kSuccessMessage = "sovereignty.recovery.success_message";

    explicit SeedImportController(ProviderContainer& container);
    ~SeedImportController() override;

    // The input changed: its words split on white space. Clearing the input
    // also clears the error; typing does not.
    void setText(std::string_view text);
    // Exactly twelve words and nothing running.
    bool canRestore() const;

    // Checks, stores and binds the words entered now (see the class comment).
    // Failures end in errorKey with nothing stored. After a success the phrase
    // state, the binding status, the cloud folders and the workspaces are
    // invalidated, so they start again from the new phrase. The future
    // completes when the state is final.
    QFuture<void> restore();

private:
    void update(const std::function<void(SeedImportState&)>& change);
    void fail(const char* key);
    void store(const std::string& uid, IdentityBindingStatus status, std::shared_ptr<const SecretBytes> key);
    void succeed();

    QPointer<ProviderContainer> container_;
    std::string phrase_;
    std::shared_ptr<QPromise<void>> running_;
};

} // namespace tw
