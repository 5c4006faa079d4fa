/*
 * Checks the hash verifier without a screen: first the plain rules for comparing, naming, size
 * texts and file digests, then the notifier that picks, hashes, compares, decrypts and saves. The
 * notifier works through futures, so a test awaits a call and then reads `state()`. Where a test
 * keeps the future instead, it puts a reset or a newer action in between and checks that the late
 * result is dropped. Dialog answers are set in `open_` and `save_` before the call that asks for
 * them. Hash, comparison and decryption are separate parts of one state, and a finished pick sets
 * the decryption part back.
 */
#include "VerifierFixture.h"

#include <QLocale>

#include <sys/time.h>

#include <csignal>

#include <thread>

namespace tw {
namespace {

using test::await;
using test::writeArchive;

using test::VerifierFixture;

// SHA-256 of the three bytes "abc", which many of the files below hold.
constexpr const char* kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Blanks around the text and capitals are forgiven. A blank or line break inside, a prefix such as
// `0x`, or a lost last digit is not, so the hash is never picked out of a longer text. An empty
// text does not match either.
TEST(HashVerifierRules, CompareTrimsAndLowersOnlyTheExpectedText) {
    const QString computed = QString::fromLatin1(kAbcHash);
    const struct {
        const char* expected;
        bool matches;
    } cases[] = {
        {kAbcHash, true},
        {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
        {"  ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad \n", true},
        {"\tBa7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\r\n", true},
        {"ba7816bf8f01cfea414140de5dae2223 b00361a396177a9cb410ff61f20015ad", false},
        {"ba7816bf8f01cfea414140de5dae2223\nb00361a396177a9cb410ff61f20015ad", false},
        {"0xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
        {"sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a", false},
        {"a9993e364706816aba3e25717850c26c9cd0d89d", false}, // SHA-1 of the same input
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hashesMatch(computed, QString::fromLatin1(c.expected)), c.matches) << '"' << c.expected << '"';
    }
}

// Only the last `.bin` goes: `a.bin.bin` becomes `a.bin_decrypted.zip`. Case counts, and the
// ending must be the very last characters, so `proof.BIN` and the name with a blank after it stay
// whole. A file named just `.bin` leaves nothing before `_decrypted.zip`.
TEST(HashVerifierRules, SaveNameDropsOneExactBinEnding) {
    const std::pair<const char*, const char*> cases[] = {
        {"proof.bin", "proof_decrypted.zip"},   {"a.bin.bin", "a.bin_decrypted.zip"},
        {"proof.BIN", "proof.BIN_decrypted.zip"}, {"report.pdf", "report.pdf_decrypted.zip"},
        {"archive", "archive_decrypted.zip"},   {".bin", "_decrypted.zip"},
        {"bin", "bin_decrypted.zip"},           {"vault_ab.bin ", "vault_ab.bin _decrypted.zip"},
        {"preuve é.bin", "preuve é_decrypted.zip"},
    };
    // Read as UTF-8 because one name holds an accented letter, which Latin-1 would turn into two
    // characters.
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(decryptedZipName(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
    }
}

// Bytes are plain below 1024, then Ko with one decimal, then Mo with two from 1048576 on, with no
// larger unit: 4294967296 / 1048576 is 4096.00 Mo. The unit follows the byte count before
// rounding, so 1048575 / 1024 = 1023.999 is written as 1024.0 Ko and not as 1.00 Mo.
TEST(HashVerifierRules, SizesUseAPointAndTheSameUnitsInEveryLanguage) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},           {1, "1 B"},
        {1023, "1023 B"},     {1024, "1.0 Ko"},
        {1536, "1.5 Ko"},     {1048575, "1024.0 Ko"},
        {1048576, "1.00 Mo"}, {2734080, "2.61 Mo"},
        {4294967296ull, "4096.00 Mo"}, {1073741824000ull, "1024000.00 Mo"},
    };
    // A default-constructed QLocale copies the current default, which is put back at the end.
    const QLocale before;
    // French and Russian write a decimal comma, and some of the others can use digits of their
    // own, so a text that followed the default locale would fail here.
    for (const char* language : {"fr", "ar", "ru", "hi", "bn"}) {
        Translator::instance().load(QString::fromLatin1(language));
        QLocale::setDefault(QLocale(QString::fromLatin1(language)));
        for (const auto& [bytes, expected] : cases) {
            EXPECT_EQ(formatSize(bytes), QString::fromLatin1(expected)) << language << ' ' << bytes;
        }
    }
    // The default locale and the loaded language belong to the whole process; left changed, they
    // would reach the tests that run later.
    QLocale::setDefault(before);
    Translator::instance().load(QStringLiteral("fr"));
}

// 1 << 20 bytes is 1 MiB; the 17 bytes more leave a short last piece, and size 0 means that the
// first read already finds the end.
TEST(HashVerifierRules, FileDigestStreamsThePiecesOfAFile) {
    test::TempDir dir;
    // Across the read piece's edge, and empty.
    for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{1 << 20}, std::size_t{(1 << 20) + 17}}) {
        std::string bytes(size, '\0');
        // The bytes run 7, 38, 69 and so on, cut to eight bits. As 31 is odd, each 256 bytes in a
        // row hold every byte value once, zero and those above 127 included.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
        const auto path = dir / "f";
        test::writeText(path, bytes);
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::atomic<std::uint64_t> progress{0};
        const FileDigest digest = sha256OfFile(fd, &progress);
        ::close(fd);
        // Reading in pieces must give the same digest as hashing the bytes in one go, and the
        // counter must end on the full size, 0 for an empty file.
        EXPECT_EQ(digest.hex, test::hexSha256(bytes)) << size;
        EXPECT_EQ(digest.size, size);
        EXPECT_EQ(progress.load(), size);
    }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class HashVerifierStateTest : public VerifierFixture {};

TEST_F(HashVerifierStateTest, APickHashesTheFileAndKeepsTheExpectedHash) {
    notifier_->setExpectedHash(QStringLiteral(" BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD "));
    notifier_->compare(); // no hash yet: nothing
    // `hashMatches` is an optional, so EXPECT_FALSE asks that it holds no result at all. A
    // mismatch is checked further down by comparing it with false.
    EXPECT_FALSE(state().hashMatches);

    pick(file("abc.txt", "abc"));
    // One dialog was opened, and it was asked for a single file.
    EXPECT_EQ(open_.calls, 1);
    EXPECT_FALSE(open_.multipleAsked);
    EXPECT_EQ(state().phase, HashPhase::done);
    EXPECT_EQ(state().fileName, QStringLiteral("abc.txt"));
    EXPECT_EQ(state().fileSize, 3u);
    EXPECT_EQ(state().computedHash, QString::fromLatin1(kAbcHash));
    ASSERT_TRUE(state().rawFile);
    EXPECT_FALSE(state().hashMatches) << "a new hash is not compared by itself";

    notifier_->compare();
    EXPECT_EQ(state().hashMatches, true);
    // With one more digit the text can no longer match, so the old result would be wrong if it
    // stayed.
    notifier_->setExpectedHash(state().expectedHash + QStringLiteral("0"));
    EXPECT_FALSE(state().hashMatches) << "an edit clears the result";
    notifier_->compare();
    EXPECT_EQ(state().hashMatches, false);
    notifier_->setExpectedHash(QString());
    notifier_->compare();
    EXPECT_FALSE(state().hashMatches) << "an empty expected hash compares nothing";
}

// A pick that comes to nothing must not cost the user the file already hashed. The cases are a
// cancelled dialog, a failing dialog, an empty path, a file that is gone and a folder.
TEST_F(HashVerifierStateTest, CancelAndFailureKeepTheEarlierFile) {
    // An empty list is how the dialog says that it was cancelled, which is no error.
    open_.next = {};
    await(notifier_->pickAndCompute());
    EXPECT_EQ(state().phase, HashPhase::idle);
    EXPECT_FALSE(state().fileName);

    pick(file("abc.txt", "abc"));
    open_.next = {};
    await(notifier_->pickAndCompute());
    // The phase goes back to idle although the earlier hash is still there, so the phase alone
    // does not tell whether a hash exists.
    EXPECT_EQ(state().phase, HashPhase::idle);
    EXPECT_EQ(state().computedHash, QString::fromLatin1(kAbcHash));
    EXPECT_TRUE(state().rawFile);

    open_.failure = "no display";
    await(notifier_->pickAndCompute());
    EXPECT_EQ(state().phase, HashPhase::error);
    EXPECT_EQ(state().error, QStringLiteral("no display"));
    EXPECT_EQ(state().fileName, QStringLiteral("abc.txt"));
    EXPECT_EQ(state().computedHash, QString::fromLatin1(kAbcHash));
    open_.failure.reset();

    // One empty path is not a cancel: something was picked, but it cannot be reached, so this is
    // an error with a text of its own.
    open_.next = {QString()};
    await(notifier_->pickAndCompute());
    EXPECT_EQ(state().phase, HashPhase::error);
    EXPECT_EQ(state().error, text("ui.hash_verifier_provider.impossible_de_lire_le_chemin"));

    open_.next = {QString::fromStdString((dir_ / "gone.bin").string())};
    await(notifier_->pickAndCompute());
    EXPECT_EQ(state().phase, HashPhase::error);
    // The message has to name the file; its other words are not fixed here.
    EXPECT_TRUE(state().error->contains(QStringLiteral("gone.bin"))) << state().error->toStdString();
    EXPECT_EQ(state().computedHash, QString::fromLatin1(kAbcHash));

    // On Linux a folder can be opened for reading and only the read fails, so it may fail later
    // than the file that is gone.
    open_.next = {QString::fromStdString(dir_.path().string())};
    await(notifier_->pickAndCompute());
    EXPECT_EQ(state().phase, HashPhase::error) << "a folder is not a file";
}

TEST_F(HashVerifierStateTest, AnArchiveDecryptsIntoAFileThatIsSavedAsACopy) {
    // Only the first four bytes are those of a zip. The rest is text, so this passes only as long
    // as decryption does not ask for a well-formed zip.
    const std::string zip = std::string("PK\x03\x04", 4) + " the decrypted archive";
    writeArchive(dir_ / "proof.bin", zip, "correct horse");
    pick(dir_ / "proof.bin");

    // Nothing to save yet: no dialog.
    EXPECT_EQ(await(notifier_->saveDecryptedZip(QStringLiteral("proof.bin"))), std::nullopt);
    EXPECT_EQ(save_.calls, 0);
    await(notifier_->decryptWithPassword(QString())); // empty: nothing
    EXPECT_EQ(state().decryptPhase, DecryptPhase::idle);

    // A wrong password ends in the state, not in an exception, and keeps `rawFile`, so that the
    // next call needs no new pick.
    await(notifier_->decryptWithPassword(QStringLiteral("wrong horse")));
    EXPECT_EQ(state().decryptPhase, DecryptPhase::error);
    EXPECT_EQ(state().decryptError, text("ui.hash_verifier_provider.mot_de_passe_incorrect_ou"));
    EXPECT_FALSE(state().decryptedZip);
    EXPECT_TRUE(state().rawFile) << "the file stays for another try";

    await(notifier_->decryptWithPassword(QStringLiteral("correct horse")));
    ASSERT_EQ(state().decryptPhase, DecryptPhase::done);
    ASSERT_TRUE(state().decryptedZip);
    EXPECT_EQ(test::readText(state().decryptedZip->path()), zip);
    // The plaintext waits in the scratch folder, apart from the archive, until it is saved from
    // there.
    EXPECT_EQ(state().decryptedZip->path().parent_path(), scratch_.path());

    const auto target = dir_ / "out" / "proof_decrypted.zip";
    // The folder must exist before the save, as the failing case below shows. It is a fresh one,
    // so that the count of its entries sees the saved copy and whatever the save might leave
    // beside it.
    std::filesystem::create_directories(target.parent_path());
    save_.next = QString::fromStdString(target.string());
    EXPECT_EQ(await(notifier_->saveDecryptedZip(QStringLiteral("proof.bin"))), save_.next);
    // The suggested name comes from the name passed in, with its `.bin` dropped.
    EXPECT_EQ(save_.suggested, QStringLiteral("proof_decrypted.zip"));
    EXPECT_EQ(save_.filters, QStringList{QStringLiteral("ZIP (*.zip)")});
    EXPECT_EQ(test::readText(target), zip);
    EXPECT_EQ(state().savedDecryptedPath, save_.next);
    EXPECT_FALSE(state().saving);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1) << "no temporary left";

    // A cancelled save keeps the earlier path; a failed one fails and changes nothing.
    save_.next.reset();
    EXPECT_EQ(await(notifier_->saveDecryptedZip(QStringLiteral("proof.bin"))), std::nullopt);
    EXPECT_EQ(state().savedDecryptedPath, QString::fromStdString(target.string()));
    save_.failure = "portal gone";
    // Unlike errors of a pick or a decryption, those of a save come out of the future, so the
    // caller has to deal with them.
    EXPECT_THROW(await(notifier_->saveDecryptedZip(QStringLiteral("proof.bin"))), platform::FacilityError);
    save_.failure.reset();
    save_.next = QString::fromStdString((dir_ / "no such folder" / "x.zip").string());
    EXPECT_ANY_THROW(await(notifier_->saveDecryptedZip(QStringLiteral("proof.bin"))));
    EXPECT_EQ(state().savedDecryptedPath, QString::fromStdString(target.string()));
    // Had `saving` stayed on after an exception, the state would claim a save that is no longer
    // running.
    EXPECT_FALSE(state().saving);

    // Another pick puts the decryption step back to the start.
    pick(file("other.txt", "abc"));
    EXPECT_EQ(state().decryptPhase, DecryptPhase::idle);
    EXPECT_FALSE(state().decryptedZip);
    EXPECT_FALSE(state().savedDecryptedPath);
}

TEST_F(HashVerifierStateTest, ThePasswordIsTriedAsTypedThenTrimmed) {
    writeArchive(dir_ / "plain.bin", "inside", "secret");
    writeArchive(dir_ / "spaced.bin", "inside", " secret ");
    // The typed text goes first, so a password that really has blanks around it still opens its
    // archive. Trimming only takes away: "secret" does not open the archive made with " secret ".
    // Three blanks count as an attempt and fail, whereas an empty password does nothing.
    const struct {
        const char* file;
        const char* typed;
        bool opens;
    } cases[] = {
        {"plain.bin", "secret", true},     {"plain.bin", "  secret\t", true}, {"spaced.bin", " secret ", true},
        {"spaced.bin", "secret", false},   {"plain.bin", "   ", false},      {"plain.bin", "Secret", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " '" + c.typed + "'");
        // A new pick for each row sets the decryption back to idle, so the result of the row
        // before cannot pass for this one.
        pick(dir_ / c.file);
        await(notifier_->decryptWithPassword(QString::fromLatin1(c.typed)));
        EXPECT_EQ(state().decryptPhase, c.opens ? DecryptPhase::done : DecryptPhase::error);
    }
}

// An empty file, a longer text and a few bytes all hash normally and then fail at the decryption
// with the same message as a wrong password.
TEST_F(HashVerifierStateTest, FilesThatAreNotArchivesFailLikeAWrongPassword) {
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"empty.bin", ""}, {"note.txt", "just some text, long enough to hold a nonce and a tag"},
             {"torn.bin", "TWAR\x02\x01"}}) {
        SCOPED_TRACE(name);
        pick(file(name, bytes));
        if (bytes.empty()) {
            EXPECT_EQ(state().fileSize, 0u);
            // An empty file has a hash too, the digest of no bytes, and not an unset one.
            EXPECT_EQ(state().computedHash, QString::fromStdString(test::hexSha256("")));
        }
        await(notifier_->decryptWithPassword(QStringLiteral("pw")));
        EXPECT_EQ(state().decryptPhase, DecryptPhase::error);
        EXPECT_EQ(state().decryptError, text("ui.hash_verifier_provider.mot_de_passe_incorrect_ou"));
        // Tells this failure from that of a file changed since its hash, which has its own flag
        // and message.
        EXPECT_FALSE(state().decryptFileChanged);
    }
}

TEST_F(HashVerifierStateTest, AFileChangedSinceItsHashIsNotDecryptedUntilHashedAgain) {
    writeArchive(dir_ / "proof.bin", "inside", "pw");
    pick(dir_ / "proof.bin");
    const QString first = *state().computedHash;
    writeArchive(dir_ / "proof.bin", "another inside", "pw"); // same length, another time
    // Access time first, then modification time, each as seconds and microseconds. Setting them by
    // hand makes sure that the time differs from the one at the first hash, even where two quick
    // writes would get the same one.
    timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
    ASSERT_EQ(::utimes((dir_ / "proof.bin").c_str(), later), 0);

    // The password would open the new archive, so the refusal comes from the change alone: what
    // gets decrypted has to be the file whose hash was shown.
    await(notifier_->decryptWithPassword(QStringLiteral("pw")));
    EXPECT_EQ(state().decryptPhase, DecryptPhase::error);
    EXPECT_TRUE(state().decryptFileChanged);
    EXPECT_EQ(state().decryptError, text("ui.hash_verifier_provider.fichier_modifie_depuis_le_calcul"));
    EXPECT_FALSE(state().decryptedZip);

    // Takes the file as it is now and sets the decryption back to idle, after which the same
    // password is accepted.
    await(notifier_->rehash());
    EXPECT_EQ(state().phase, HashPhase::done);
    EXPECT_NE(*state().computedHash, first);
    EXPECT_EQ(state().decryptPhase, DecryptPhase::idle);
    await(notifier_->decryptWithPassword(QStringLiteral("pw")));
    ASSERT_EQ(state().decryptPhase, DecryptPhase::done);
    EXPECT_EQ(test::readText(state().decryptedZip->path()), "another inside");
}

// Files past 64 MiB report how far the hash has read; smaller ones do not.
TEST_F(HashVerifierStateTest, LargeFilesReportTheirProgress) {
    const auto large = dir_ / "large.bin";
    {
        const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Growing an empty file this way gives 512 MiB that read as zeros. The size leaves the
        // hash time to report progress at least once.
        ASSERT_EQ(::ftruncate(fd, 512ll << 20), 0); // sparse: no room taken
        ::close(fd);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    // Notes the progress at each change signal. Whenever `hashTotal` is set, `hashedBytes` must be
    // set too, as it is read here without a check.
    QObject::connect(notifier_.get(), &HashVerifierNotifier::changed, notifier_.get(), [&] {
        if (state().hashTotal) seen.emplace_back(*state().hashedBytes, *state().hashTotal);
    });
    // At 1 MiB this stays below the limit, so no progress may show up.
    pick(file("small.bin", std::string(1 << 20, 'x')));
    EXPECT_TRUE(seen.empty());
    pick(large);
    ASSERT_EQ(state().phase, HashPhase::done);
    EXPECT_EQ(state().fileSize, 512ull << 20);
    ASSERT_FALSE(seen.empty()) << "no progress while 512 MiB were hashed";
    // Only the bounds are checked: how many steps are seen, and at which byte counts, depends on
    // timing.
    for (const auto& [hashed, total] : seen) {
        EXPECT_EQ(total, 512ull << 20);
        EXPECT_LE(hashed, total);
    }
    EXPECT_FALSE(state().hashTotal) << "the progress goes with the computation";
    EXPECT_FALSE(state().hashedBytes);
}

// A FIFO holds a hash computation open until the test writes to it.
class HeldFile {
public:
    // mkfifo fails on a name that is taken, so each HeldFile needs a path of its own.
    explicit HeldFile(const std::filesystem::path& path) : path_(path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        ::signal(SIGPIPE, SIG_IGN); // a cancelled reader may have closed its end already
    }
    // Lets the reader finish (blocks until it has opened the FIFO).
    void release(const std::string& bytes) {
        const int fd = ::open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // The result is not checked, since the reader may have gone. Closing the FIFO afterwards
        // gives a reader that is still there its end of file.
        static_cast<void>(::write(fd, bytes.data(), bytes.size()));
        ::close(fd);
    }
    QString path() const { return QString::fromStdString(path_.string()); }

private:
    std::filesystem::path path_;
};

// The held file makes the order certain: the older hash cannot end before the test lets it, so it
// surely ends after the reset or the newer pick.
TEST_F(HashVerifierStateTest, AHashThatEndsAfterAResetOrANewerPickIsDropped) {
    HeldFile held(dir_ / "held");
    open_.next = {held.path()};
    // The future is kept and not awaited; awaiting it here would never end, as nothing has been
    // written to the FIFO yet.
    QFuture<void> late = notifier_->pickAndCompute();
    EXPECT_EQ(state().phase, HashPhase::computing);
    notifier_->reset();
    EXPECT_EQ(state().phase, HashPhase::idle);
    held.release("abc");
    // The future of a dropped hash still has to end, or this would wait forever.
    await(late);
    test::drainBackgroundWork();
    EXPECT_EQ(state().phase, HashPhase::idle);
    EXPECT_FALSE(state().fileName);
    EXPECT_FALSE(state().computedHash);

    HeldFile again(dir_ / "again");
    open_.next = {again.path()};
    late = notifier_->pickAndCompute();
    pick(file("newer.txt", "abc"));
    EXPECT_EQ(state().fileName, QStringLiteral("newer.txt"));
    // Other bytes than "abc", so that a late result taken by mistake would show in the hash as
    // well as in the name.
    again.release("something else entirely");
    await(late);
    test::drainBackgroundWork();
    EXPECT_EQ(state().phase, HashPhase::done);
    EXPECT_EQ(state().fileName, QStringLiteral("newer.txt"));
    EXPECT_EQ(state().computedHash, QString::fromLatin1(kAbcHash));
}

// Four ways for a decryption to come too late: after a reset, after a new pick, during the hash of
// another file, and after a newer password.
TEST_F(HashVerifierStateTest, ADecryptionThatEndsAfterAResetAPickOrANewerOneIsDropped) {
    writeArchive(dir_ / "proof.bin", "inside", "pw");

    pick(dir_ / "proof.bin");
    QFuture<void> late = notifier_->decryptWithPassword(QStringLiteral("pw"));
    // Follows at once, before the test waits for the decryption.
    notifier_->reset();
    await(late);
    test::drainBackgroundWork();
    EXPECT_EQ(state().decryptPhase, DecryptPhase::idle);
    EXPECT_FALSE(state().decryptedZip);
    // A reset lets go of the picked file as well, which a cancelled pick does not.
    EXPECT_FALSE(state().rawFile);

    // The old file's plaintext never lands on the new file.
    pick(dir_ / "proof.bin");
    late = notifier_->decryptWithPassword(QStringLiteral("pw"));
    pick(file("other.txt", "abc"));
    await(late);
    test::drainBackgroundWork();
    EXPECT_EQ(state().fileName, QStringLiteral("other.txt"));
    EXPECT_EQ(state().decryptPhase, DecryptPhase::idle);
    EXPECT_FALSE(state().decryptedZip);

    // Started while another file is being hashed, it reads the earlier file:
    // dropped once the other file's hash is in.
    pick(dir_ / "proof.bin");
    open_.next = {QString::fromStdString(file("plain.txt", "abc").string())};
    QFuture<void> hashing = notifier_->pickAndCompute();
    ASSERT_EQ(state().phase, HashPhase::computing);
    // Allowed although the phase is computing, because the state still holds the earlier file
    // until the new hash is in.
    late = notifier_->decryptWithPassword(QStringLiteral("pw"));
    EXPECT_EQ(state().decryptPhase, DecryptPhase::decrypting);
    // Which of the two ends first is left open. In either order the finished pick has to leave the
    // decryption step idle.
    await(hashing);
    await(late);
    test::drainBackgroundWork();
    EXPECT_EQ(state().fileName, QStringLiteral("plain.txt"));
    EXPECT_EQ(state().decryptPhase, DecryptPhase::idle);
    EXPECT_FALSE(state().decryptedZip);

    // The latest password decides, whichever attempt ends last.
    pick(dir_ / "proof.bin");
    QFuture<void> right = notifier_->decryptWithPassword(QStringLiteral("pw"));
    // The wrong password comes second on purpose: the first attempt would succeed, so a state that
    // took either result as it came could end in done.
    QFuture<void> wrong = notifier_->decryptWithPassword(QStringLiteral("not it"));
    await(right);
    await(wrong);
    test::drainBackgroundWork();
    EXPECT_EQ(state().decryptPhase, DecryptPhase::error);
    // A further attempt works as usual after one was dropped.
    right = notifier_->decryptWithPassword(QStringLiteral("pw"));
    await(right);
    EXPECT_EQ(state().decryptPhase, DecryptPhase::done);

    // A dropped plaintext leaves no file behind.
    pick(dir_ / "proof.bin");
    test::drainBackgroundWork();
    // The scratch folder has to be empty after all the attempts above, the dropped ones and the
    // last one that succeeded. The drain before it matters, because background work may still hold
    // a plaintext file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.path()), {}), 0);
}

} // namespace
} // namespace tw
