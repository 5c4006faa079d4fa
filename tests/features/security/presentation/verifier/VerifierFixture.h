/*
 * Sets up the hash verifier's notifier in a provider container whose open dialog, save dialog and
 * temporary folder are replaced by test doubles. A test prepares files through the small byte
 * helpers, sets the next answer or failure of a fake dialog, drives the notifier and then reads
 * its state along with what the fakes recorded. The fakes are plain members that the container
 * knows by pointer, so they have to outlive it. Background work is drained before anything is
 * released.
 */
#pragma once

#include "support/TestSupport.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/i18n/Translator.h"
#include "core/platform/Facilities.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/presentation/audit/verifier/HashVerifierState.h"
#include "features/security/presentation/notarise/NotariseProviders.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace tw::test {

// The open dialog's replacement: the next answer, or a failure.
class FakeOpenDialog final : public platform::FilePickerFacility {
public:
    QStringList next;
    std::optional<std::string> failure;
    // Counted before a failure is thrown, so a dialog that fails still counts as asked.
    int calls = 0;
    bool multipleAsked = false;
    bool isAvailable() const override { return true; }
    QStringList pickFiles(QWidget*, const QString&, const QStringList&, bool allowMultiple) override {
        ++calls;
        multipleAsked = allowMultiple;
        // A set failure wins over any prepared answer, and it stays set for later calls until the
        // test resets it.
        if (failure) throw platform::FacilityError(*failure);
        return next;
    }
};

// The save dialog's replacement: the chosen path (none: cancelled), or a failure.
class FakeSaveDialog final : public platform::FileSelectorFacility {
public:
    // Unset by default, so a test that prepares nothing plays a user who cancels.
    std::optional<QString> next;
    std::optional<std::string> failure;
    int calls = 0;
    QString suggested;
    QStringList filters;
    bool isAvailable() const override { return true; }
    std::optional<QString> chooseDirectory(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(QWidget*, const QString&, const QString& name,
                                          const QStringList& f) override {
        ++calls;
        suggested = name;
        filters = f;
        if (failure) throw platform::FacilityError(*failure);
        return next;
    }
};

inline std::string hexSha256(const std::string& bytes) {
    const auto d = sha256(bytes);
    // The digest is 32 bytes, which gives 64 hexadecimal characters.
    return hexEncode(d.data(), d.size());
}

inline void writeText(const std::filesystem::path& file, const std::string& bytes) {
    // Binary mode keeps newline bytes as given, which matters because the tests compare hashes of
    // the content; an existing file is emptied first.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators keep white space and zero bytes, unlike formatted reading. A file
    // that can't be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An encrypted archive of `plain` under `password`, written to `file`.
inline void writeArchive(const std::filesystem::path& file, const std::string& plain, const std::string& password) {
    const Bytes bytes(plain.begin(), plain.end());
    const EncryptedPayload payload = ArchiveCryptoService::encryptArchiveWithPasswordSync(password, bytes);
    writeText(file, std::string(payload.file.begin(), payload.file.end()));
}

// The notifier over fake dialogs and a private temporary folder.
class VerifierFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Translator::instance().load(QStringLiteral("fr"));
        container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(filePickerFacilityProvider, static_cast<platform::FilePickerFacility*>(&open_)),
            overrideWithValue(fileSelectorFacilityProvider, static_cast<platform::FileSelectorFacility*>(&save_)),
            overrideWithValue(hashVerifierTemporaryDirectoryProvider, std::filesystem::path(scratch_.path()))});
        notifier_ = container_->read(hashVerifierProvider);
    }
    void TearDown() override {
        // Has to come first: jobs still running may use the notifier or the container that the
        // next two lines let go.
        drainBackgroundWork();
        notifier_.reset();
        container_.reset();
    }

    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        // Calling this twice with one name replaces the first content.
        const auto path = dir_ / name;
        writeText(path, bytes);
        return path;
    }
    // Picks `path` through the fake dialog and waits for the hash.
    void pick(const std::filesystem::path& path) {
        open_.next = {QString::fromStdString(path.string())};
        await(notifier_->pickAndCompute());
    }
    const HashVerifierState& state() const { return notifier_->state(); }
    // Looks the key up in the language loaded at the time of the call, French after SetUp.
    static QString text(const char* key) { return translate(QString::fromLatin1(key)); }

    TempDir dir_;
    // Kept apart from dir_, so the verifier's temporary files never mix with a test's own input
    // files.
    TempDir scratch_;
    FakeOpenDialog open_;
    FakeSaveDialog save_;
    std::unique_ptr<ProviderContainer> container_;
    std::shared_ptr<HashVerifierNotifier> notifier_;
};

} // namespace tw::test
