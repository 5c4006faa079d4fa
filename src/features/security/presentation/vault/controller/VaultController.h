#pragma once

#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/security/presentation/vault/controller/VaultGate.h"
#include "features/security/presentation/vault/controller/VaultSync.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QWidget;

namespace tw {

class FileManagementNotifier;
class LocalNotarisationsNotifier;
class ProviderContainer;

// The state and operations of one vault layout. Each layout owns one, so
// each keeps its own unlock flag; nothing here is stored, and a new
// controller starts locked with every secret hidden.
class VaultController : public QObject {
    Q_OBJECT
public:
    struct State {
        bool isUnlocked = false;
        bool isPhraseRevealed = false;
        bool isSyncing = false;
        std::map<std::string, std::string> revealedPasswords; // "" when none is stored
        std::set<std::string> openPasswordPanels;
        std::optional<VaultCloudMap> cloud; // none until the first load
    };

    // `view` hosts the prompts and the snack bars.
    VaultController(ProviderContainer& container, VaultLayoutKind kind, QWidget* view);

    const State& state() const { return state_; }
    VaultLayoutKind kind() const { return kind_; }

    // The phrase text (or the no-identity text), read afresh at each call.
    QString phraseText() const;
    // Local records, newest first; empty until the list is loaded.
    std::vector<NotarisationModel> records() const;
    // The same list as published, shared and never copied (thousands of records).
    NotarisationList recordList() const;
    // The cloud map as last loaded, empty before.
    VaultCloudMap cloudMap() const { return state_.cloud.value_or(VaultCloudMap{}); }

    void authenticate();
    void revealPhrase();
    void hidePhrase();
    void togglePassword(const std::string& fileHash);
    void closePassword(const std::string& fileHash);
    // On mobile the cloud map must have loaded; the desktop passes the map it drew.
    void synchronise();
    void copy(const QString& text, const QString& label);
    // Takes the cloud map from the synchronisation's decrypted map.
    void loadCloud();

Q_SIGNALS:
    void changed();

private:
    const char* key(const char* mobile, const char* desktop) const;
    void fail(const QString& error);
    // Each user's synchronisation and proof list, followed as they are rebuilt.
    void followFiles(std::shared_ptr<FileManagementNotifier> files);
    void followList(const std::shared_ptr<LocalNotarisationsNotifier>& list);

    ProviderContainer& container_;
    VaultLayoutKind kind_;
    QWidget* view_;
    VaultGate gate_;
    State state_;
    std::shared_ptr<FileManagementNotifier> files_;
    QMetaObject::Connection filesConnection_;
    QMetaObject::Connection listConnection_;
    std::optional<std::string> filesUid_;
};

} // namespace tw
