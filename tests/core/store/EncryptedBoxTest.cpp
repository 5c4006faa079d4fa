/*
 * Tests EncryptedBox, a key-value store kept as a file to which each write appends one encrypted
 * frame. Opening takes a lock, settles a leftover compaction file, replays the frames and moves a
 * damaged end to a .discarded file. Many replaced frames lead to a compaction. The tests use the
 * box's own calls but also read and forge the raw bytes, so a change of format shows up here. A
 * box must be closed or destroyed before the same one is opened again, as the lock also holds
 * within one process.
 */
#include "core/crypto/cipher/AesCbc.h"
#include "core/crypto/hash/Sha256.h"
#include "core/store/EncryptedBox.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QThread>
#include <zlib.h>

#include <csignal>
#include <fstream>

#include <sys/resource.h>

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::await;
using test::readFile;
using test::writeFile;

const std::string kName = "tarnwick_secure_vault";

Bytes keyOf(std::uint8_t fill) { return Bytes(32, fill); }

// Reads four bytes, least significant first; at + 3 must lie inside b. The top byte is widened to
// unsigned before the shift, because a byte of 0x80 or more shifted by 24 would not fit a signed
// int.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Frames of a box file, as (offset, bytes), read independently of the box code.
std::vector<Bytes> framesOf(const Bytes& file) {
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + 4 <= file.size();) {
        // The length counts the whole frame, its own four bytes and the checksum included, so
        // adding it leads to the next frame. This expects a file of whole frames.
        const std::uint32_t length = le32(file, at);
        frames.emplace_back(file.begin() + at, file.begin() + at + length);
        at += length;
    }
    return frames;
}

// Finds side files by extension, so the tests do not depend on the rest of their names.
std::vector<fs::path> discardedFiles(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".discarded") out.push_back(entry.path());
    }
    return out;
}

class EncryptedBoxTest : public ::testing::Test {
protected:
    test::TempDir dir;
    Bytes key = keyOf(7);

    std::shared_ptr<EncryptedBox> open(const Bytes& k) { return EncryptedBox::open(dir.path(), kName, k); }
    std::shared_ptr<EncryptedBox> open() { return open(key); }
    fs::path boxFile() const { return dir / (kName + EncryptedBox::kDataExtension); }
    fs::path compactFile() const { return dir / (kName + EncryptedBox::kCompactionExtension); }

    // Waits for each put, and the box is destroyed on return. Its lock is then free, so the caller
    // may change the file and open it again.
    void fill(const std::vector<std::pair<std::string, std::string>>& entries) {
        auto box = open();
        for (const auto& [k, v] : entries) await(box->put(k, v));
    }
};

TEST_F(EncryptedBoxTest, FrameLayoutChecksumAndCipherFollowTheFormat) {
    await(open()->put("k", "abc"));
    const Bytes file = readFile(boxFile());
    // 4 length + 1 key type + 1 key length + 1 key + 16 vector + 16 cipher + 4 checksum = 43. The
    // plain text has 8 bytes, which padding brings to one cipher block of 16.
    ASSERT_EQ(file.size(), 43u);
    EXPECT_EQ(le32(file, 0), 43u);
    EXPECT_EQ(file[4], 1);   // text key
    EXPECT_EQ(file[5], 1);   // key length
    EXPECT_EQ(file[6], 'k');

    // Checksum: zlib's crc32 continued from the CRC-32 of SHA-256(key).
    const auto digest = sha256(key);
    const uLong seed = crc32(0, digest.data(), 32);
    // The checksum covers the 39 bytes before it. Since it starts from a digest of the key, a
    // frame read with another key fails here, before anything is decrypted.
    EXPECT_EQ(crc32(seed, file.data(), 39), le32(file, 39));

    // The vector lies at offsets 7 to 22 and the cipher text at 23 to 38.
    const Bytes plain = aes256CbcDecrypt(key.data(), file.data() + 7, file.data() + 23, 16);
    // A kind byte, the text length 3 in four bytes with the lowest first, then the text itself.
    EXPECT_EQ(plain, (Bytes{4, 3, 0, 0, 0, 'a', 'b', 'c'}));
}

TEST_F(EncryptedBoxTest, EveryValueGetsAFreshVector) {
    auto box = open();
    await(box->put("a", "same"));
    await(box->put("b", "same"));
    const auto frames = framesOf(readFile(boxFile()));
    ASSERT_EQ(frames.size(), 2u);
    // Compares just the vector and cipher text. The bytes around them differ anyway, because the
    // keys "a" and "b" do.
    EXPECT_NE(Bytes(frames[0].begin() + 7, frames[0].end() - 4), Bytes(frames[1].begin() + 7, frames[1].end() - 4));
}

TEST_F(EncryptedBoxTest, ValuesAndDeletionsSurviveReopening) {
    {
        auto box = open();
        await(box->put("k", "one"));
        await(box->put("k", "two"));
        await(box->remove("k"));
        await(box->put("unicode", "évidence — 証拠"));
        await(box->put("empty", ""));
        // The second put outdates the first frame and the removal outdates the second, which makes
        // 2; the removal's own frame is not counted.
        EXPECT_EQ(box->deletedEntryCount(), 2u);
        EXPECT_EQ(box->liveKeyCount(), 2u);
    }
    auto box = open();
    EXPECT_EQ(box->get("k"), std::nullopt);
    EXPECT_EQ(box->get("unicode"), "évidence — 証拠");
    // An empty text is a value of its own and must not read back as a missing key.
    EXPECT_EQ(box->get("empty"), "");
    EXPECT_EQ(box->deletedEntryCount(), 2u);
    EXPECT_EQ(box->liveKeyCount(), 2u);
}

TEST_F(EncryptedBoxTest, DeletingAnAbsentKeyWritesNothing) {
    auto box = open();
    await(box->put("k", "v"));
    const auto size = fs::file_size(boxFile());
    await(box->remove("missing"));
    EXPECT_EQ(fs::file_size(boxFile()), size);
    EXPECT_EQ(box->deletedEntryCount(), 0u);
}

TEST_F(EncryptedBoxTest, ReadsSeeWritesBeforeTheyReachTheDisk) {
    auto box = open();
    std::vector<QFuture<void>> pending;
    for (int i = 0; i < 200; ++i) {
        pending.push_back(box->put("counter", std::to_string(i)));
        // Read before the put is awaited, so the value has to come from memory.
        ASSERT_EQ(box->get("counter"), std::to_string(i));
    }
    for (auto& f : pending) await(f);
    box.reset();
    // Writes reach the file in call order: the last call wins after reopening.
    EXPECT_EQ(open()->get("counter"), "199");
}

// The frame stores the key length in a single byte, which makes 255 the longest key that fits.
TEST_F(EncryptedBoxTest, KeyLongerThan255BytesIsRefusedBeforeAnyWrite) {
    auto box = open();
    EXPECT_THROW(await(box->put(std::string(256, 'x'), "v")), BoxError);
    EXPECT_EQ(fs::file_size(boxFile()), 0u);
    // The refused put must not leave its value in memory either.
    EXPECT_EQ(box->get(std::string(256, 'x')), std::nullopt);
    await(box->put(std::string(255, 'x'), "v"));
    EXPECT_EQ(box->get(std::string(255, 'x')), "v");
}

TEST_F(EncryptedBoxTest, KeyThatIsNot32BytesIsRefused) {
    EXPECT_THROW(open(Bytes(16, 1)), BoxError);
    EXPECT_THROW(open(Bytes(33, 1)), BoxError);
}

// --- crash recovery -----------------------------------------------------

TEST_F(EncryptedBoxTest, StrayTailBytesAreCutAndKeptAside) {
    fill({{"a", "1"}, {"b", "2"}});
    Bytes file = readFile(boxFile());
    const auto goodSize = file.size();
    file.insert(file.end(), {0xAA, 0xBB, 0xCC});
    writeFile(boxFile(), file);

    auto box = open();
    EXPECT_EQ(box->get("a"), "1");
    EXPECT_EQ(box->get("b"), "2");
    // The file is cut back to the end of the last good frame.
    EXPECT_EQ(fs::file_size(boxFile()), goodSize);
    const auto side = discardedFiles(dir.path());
    ASSERT_EQ(side.size(), 1u);
    EXPECT_EQ(readFile(side[0]), (Bytes{0xAA, 0xBB, 0xCC}));

    // New frames go where the good data ended.
    await(box->put("c", "3"));
    // Had this frame been added behind the stray bytes, the next opening would stop at them and
    // lose it.
    box.reset();
    EXPECT_EQ(open()->get("c"), "3");
}

TEST_F(EncryptedBoxTest, FlippedByteCutsThatFrameAndEverythingAfter) {
    fill({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    Bytes file = readFile(boxFile());
    const auto frames = framesOf(file);
    const std::size_t secondEnd = frames[0].size() + frames[1].size();
    const Bytes original = file;
    // Each frame here has 43 bytes, so this is the byte at 85, part of the second frame's
    // checksum.
    file[secondEnd - 1] ^= 0x01; // last byte of the second frame

    writeFile(boxFile(), file);
    auto box = open();
    EXPECT_EQ(box->get("a"), "1");
    EXPECT_EQ(box->get("b"), std::nullopt);
    // The third frame is undamaged, but reading stops at the first bad one, as the frames after it
    // can no longer be relied on. Both go to the side file.
    EXPECT_EQ(box->get("c"), std::nullopt);
    EXPECT_EQ(fs::file_size(boxFile()), frames[0].size());
    const auto side = discardedFiles(dir.path());
    ASSERT_EQ(side.size(), 1u);
    EXPECT_EQ(readFile(side[0]), Bytes(file.begin() + frames[0].size(), file.end()));
}

TEST_F(EncryptedBoxTest, WrongKeyOpensEmptyButKeepsEveryByteAside) {
    fill({{"phrase", "secret words"}, {"records", "[]"}});
    const Bytes original = readFile(boxFile());

    auto box = open(keyOf(9));
    // With another key the first checksum already fails, so the whole file counts as a damaged end
    // and is moved aside. Reopening with the right key would find an empty box; the data lives on
    // in the side file.
    EXPECT_EQ(box->liveKeyCount(), 0u);
    EXPECT_EQ(fs::file_size(boxFile()), 0u);
    const auto side = discardedFiles(dir.path());
    ASSERT_EQ(side.size(), 1u);
    EXPECT_EQ(readFile(side[0]), original);
}

TEST_F(EncryptedBoxTest, FrameWithGoodChecksumButUndecodableContentFailsOpening) {
    // A well-formed frame whose value kind (2, a float) we never store.
    const Bytes plain{2, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes iv(16, 3);
    const Bytes cipher = aes256CbcEncrypt(key.data(), iv.data(), plain.data(), plain.size());
    // The first four bytes are a gap for the length, filled in below; then come the text key type,
    // the key length 1 and the key.
    Bytes frame{0, 0, 0, 0, 1, 1, 'k'};
    frame.insert(frame.end(), iv.begin(), iv.end());
    frame.insert(frame.end(), cipher.begin(), cipher.end());
    // The 4 stands for the checksum, which is not yet appended but counts towards the length.
    const std::uint32_t length = static_cast<std::uint32_t>(frame.size() + 4);
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(length >> (8 * i));
    const auto digest = sha256(key);
    // Has to come after the length is filled in, because the checksum covers those bytes too.
    const std::uint32_t crc = crc32(crc32(0, digest.data(), 32), frame.data(), static_cast<uInt>(frame.size()));
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    writeFile(boxFile(), frame);

    // A matching checksum means that the frame was written whole with this key, so it is not
    // treated as a torn end. Opening gives up instead of cutting it off.
    EXPECT_THROW(open(), BoxError);
    EXPECT_EQ(readFile(boxFile()), frame); // untouched
    // The failed opening released the lock.
    writeFile(boxFile(), {});
    EXPECT_NO_THROW(open());
}

// --- compaction ---------------------------------------------------------

struct CompactionCase {
    int liveKeys;
    bool compacts;
};

class CompactionThresholdTest : public EncryptedBoxTest, public ::testing::WithParamInterface<CompactionCase> {};

TEST_P(CompactionThresholdTest, SixtyOneReplacementsCompactOnlyASmallBox) {
    const auto [liveKeys, compacts] = GetParam();
    auto box = open();
    for (int i = 0; i < liveKeys; ++i) await(box->put("key" + std::to_string(i), "value" + std::to_string(i)));
    const Bytes before = readFile(boxFile());
    // Both boxes end up with 61 dead frames: 61 of 71 in the small one, 61 of 561 in the large
    // one. So the number of dead frames alone does not start a compaction; their share counts as
    // well.
    for (int i = 0; i < 61; ++i) await(box->put("key0", "replacement" + std::to_string(i)));

    const auto frames = framesOf(readFile(boxFile()));
    if (compacts) {
        EXPECT_EQ(box->deletedEntryCount(), 0u);
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(liveKeys));
        // Frames keep the order of their old offsets and their exact bytes:
        // key1..key9 as first written, then the last replacement of key0.
        const auto old = framesOf(before);
        // Shifted by one because the first frame of key0 is dead: frames[0] must equal old[1].
        // Equal bytes also show that frames are copied and not encrypted again, since a fresh
        // vector would change them.
        for (int i = 1; i < liveKeys; ++i) EXPECT_EQ(frames[i - 1], old[i]) << "frame of key" << i;
        EXPECT_EQ(frames.back()[6], 'k');
    } else {
        EXPECT_EQ(box->deletedEntryCount(), 61u);
        EXPECT_EQ(frames.size(), static_cast<std::size_t>(liveKeys + 61));
    }
    EXPECT_FALSE(fs::exists(compactFile()));
    box.reset();
    auto reopened = open();
    EXPECT_EQ(reopened->get("key0"), "replacement60");
    EXPECT_EQ(reopened->liveKeyCount(), static_cast<std::size_t>(liveKeys));
}

INSTANTIATE_TEST_SUITE_P(Thresholds, CompactionThresholdTest,
                         ::testing::Values(CompactionCase{10, true}, CompactionCase{500, false}));

TEST_F(EncryptedBoxTest, WritesAfterCompactionLandAtTheNewEnd) {
    auto box = open();
    for (int i = 0; i < 70; ++i) await(box->put("k", std::to_string(i)));
    // Compacted at the 62nd write (61 dead frames); 8 more writes since.
    EXPECT_EQ(box->deletedEntryCount(), 8u);
    // One frame kept by the compaction and the 8 written since.
    EXPECT_EQ(framesOf(readFile(boxFile())).size(), 9u);
    // After a compaction the file is much shorter, so the box has to go on from the new end.
    // Frames put at the old offset would not survive the reopening below.
    await(box->put("after", "x"));
    await(box->remove("k"));
    box.reset();
    auto reopened = open();
    EXPECT_EQ(reopened->get("after"), "x");
    EXPECT_EQ(reopened->get("k"), std::nullopt);
}

TEST_F(EncryptedBoxTest, FailedCompactionDoesNotFailTheWrite) {
    auto box = open();
    // A folder in the compaction file's place makes the compaction fail.
    fs::create_directory(compactFile());
    for (int i = 0; i < 61; ++i) ASSERT_NO_THROW(await(box->put("k", std::to_string(i))));
    // 61 writes leave 60 dead frames, one short of a compaction. The next write makes it 61 and
    // runs into the folder.
    EXPECT_EQ(box->deletedEntryCount(), 60u);
    // No retry until reopening: later writes still succeed and the file grows.
    for (int i = 61; i < 80; ++i) ASSERT_NO_THROW(await(box->put("k", std::to_string(i))));
    // All 80 frames are still there, so nothing was compacted.
    EXPECT_EQ(framesOf(readFile(boxFile())).size(), 80u);
    box.reset();
    fs::remove(compactFile());
    EXPECT_EQ(open()->get("k"), "79");
}

TEST_F(EncryptedBoxTest, LeftoverCompactionFileIsResolvedAtOpening) {
    fill({{"a", "1"}});
    const Bytes good = readFile(boxFile());

    // Next to an intact box: an unfinished copy, deleted.
    writeFile(compactFile(), {1, 2, 3});
    // The box is a temporary and closes at the end of this statement, which leaves the file free
    // for the rename below.
    EXPECT_EQ(open()->get("a"), "1");
    EXPECT_FALSE(fs::exists(compactFile()));

    // Alone: a finished copy whose rename was interrupted, it becomes the box.
    fs::rename(boxFile(), compactFile());
    EXPECT_EQ(open()->get("a"), "1");
    // The copy is taken over byte for byte, not written anew.
    EXPECT_EQ(readFile(boxFile()), good);
    EXPECT_FALSE(fs::exists(compactFile()));
}

// --- lock ---------------------------------------------------------------

TEST_F(EncryptedBoxTest, SecondOpenerFailsWithoutTouchingAnyFile) {
    auto box = open();
    await(box->put("a", "1"));
    EXPECT_TRUE(fs::exists(dir / (kName + ".lock")));

    // As if the owner were half-way through a compaction.
    writeFile(compactFile(), {9, 9, 9});
    const Bytes boxBytes = readFile(boxFile());
    // The lock has to be taken before leftovers are settled. Otherwise this opening would delete
    // the compaction file that the owner is still writing.
    EXPECT_THROW(open(), BoxLockedError);
    EXPECT_TRUE(fs::exists(compactFile()));
    EXPECT_EQ(readFile(boxFile()), boxBytes);
    fs::remove(compactFile());

    box->close();
    // close() itself gives up the lock and removes its file, though the box object is still alive.
    EXPECT_FALSE(fs::exists(dir / (kName + ".lock")));
    EXPECT_EQ(open()->get("a"), "1");
}

TEST_F(EncryptedBoxTest, LockHeldByAnotherProcessStopsTheOpening) {
    fill({{"a", "1"}});
    const fs::path lock = dir / (kName + ".lock");
    // util-linux's flock(1) takes the same kind of lock from a process of its own.
    QProcess holder;
    // It holds the lock while `cat` waits for input, and lets go at end of input.
    holder.start("flock", {QString::fromStdString(lock.string()), "cat"});
    ASSERT_TRUE(holder.waitForStarted());
    bool locked = false;
    for (int i = 0; i < 3000 && !locked; ++i) { // until flock holds it, however slowly it starts
        try {
            // A successful opening is dropped at once, which frees the lock again so that flock
            // can get it between two tries. With pauses of 10 ms the loop gives up after about 30
            // seconds.
            open();
            QThread::msleep(10);
        } catch (const BoxLockedError&) {
            locked = true;
        }
    }
    EXPECT_TRUE(locked);
    // End of input lets cat finish, and flock with it. Waiting for the process to end makes sure
    // that the lock is free before the box is opened.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_EQ(open()->get("a"), "1");
}

TEST_F(EncryptedBoxTest, CloseWritesWhatWasQueuedAndRefusesWhatComesAfter) {
    auto box = open();
    for (int i = 0; i < 50; ++i) box->put("k", std::to_string(i));
    // The futures of the 50 puts were dropped, so close() has to write out the queue itself; the
    // value 49 read below was the last one in it.
    box->close();
    EXPECT_THROW(await(box->put("k", "late")), BoxError);
    EXPECT_THROW(await(box->remove("k")), BoxError);
    box.reset();
    EXPECT_EQ(open()->get("k"), "49");
}

TEST_F(EncryptedBoxTest, LockTakenAheadIsHandedToTheBox) {
    BoxLock lock = BoxLock::acquire(dir.path(), kName);
    EXPECT_THROW(BoxLock::acquire(dir.path(), kName), BoxLockedError);
    EXPECT_THROW(open(), BoxLockedError);
    // A lock of another box does not open this one.
    EXPECT_THROW(EncryptedBox::open(dir.path(), kName, key, BoxLock::acquire(dir.path(), "other")), BoxError);

    // The lock moves into the box, which from here on owns it and releases it in close(). Opening
    // without it would fail, as the lock is already taken.
    auto box = EncryptedBox::open(dir.path(), kName, key, std::move(lock));
    await(box->put("a", "1"));
    EXPECT_THROW(BoxLock::acquire(dir.path(), kName), BoxLockedError);
    box->close();
    EXPECT_FALSE(fs::exists(dir / (kName + ".lock")));
    EXPECT_EQ(open()->get("a"), "1");
}

TEST_F(EncryptedBoxTest, DeleteFromDiskRemovesBoxAndLock) {
    auto box = open();
    await(box->put("a", "1"));
    box->deleteFromDisk();
    EXPECT_FALSE(fs::exists(boxFile()));
    EXPECT_FALSE(fs::exists(dir / (kName + ".lock")));
    // The old box object still exists, but its lock is gone, so a new and empty box can be opened
    // in the same place.
    EXPECT_EQ(open()->liveKeyCount(), 0u);
}

// --- failed writes ------------------------------------------------------

// Caps the size of files this process may write, so a write fails for real.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Going over the limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write returns an error that the box can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Lowers just the soft limit. The hard limit stays as it was, which is what allows the
        // destructor to raise the soft one again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit holds for the whole process, whichever thread writes, so a test must await its
    // writes before the guard goes out of scope.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST_F(EncryptedBoxTest, DamagedEndThatCannotBeKeptAsideStopsTheOpeningAndLeavesNoSideFile) {
    fill({{"a", "1"}});
    Bytes file = readFile(boxFile());
    file.insert(file.end(), 200, 0x5A);
    writeFile(boxFile(), file);
    {
        FileSizeLimit limit(16); // the side file cannot be written whole: a full disk
        // The second attempt shows that the first one released the lock and left no partly written
        // side file behind.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_THROW(open(), BoxError);
            EXPECT_TRUE(discardedFiles(dir.path()).empty()) << "attempt " << attempt;
        }
    }
    EXPECT_EQ(readFile(boxFile()), file) << "nothing is cut when the cut bytes cannot be kept";

    auto box = open();
    // The same file opens once there is room: the 200 damaged bytes are kept aside first and then
    // cut.
    EXPECT_EQ(box->get("a"), "1");
    const auto side = discardedFiles(dir.path());
    ASSERT_EQ(side.size(), 1u);
    EXPECT_EQ(readFile(side[0]), Bytes(200, 0x5A));
}

TEST_F(EncryptedBoxTest, FailedWriteRestoresTheEarlierValueAndLeavesNoTornFrame) {
    auto box = open();
    await(box->put("k", "before"));
    const auto size = fs::file_size(boxFile());
    {
        // Leaves room for 100 bytes of a frame that needs more than 4096, so the write can break
        // off in the middle of the frame.
        FileSizeLimit limit(size + 100);
        auto failed = box->put("k", std::string(4096, 'x'));
        EXPECT_THROW(await(failed), BoxError);
    }
    // The put had already replaced the value in memory, so its failure has to bring the old one
    // back.
    EXPECT_EQ(box->get("k"), "before");
    EXPECT_EQ(fs::file_size(boxFile()), size);

    await(box->put("other", "after"));
    box.reset();
    auto reopened = open();
    EXPECT_EQ(reopened->get("k"), "before");
    EXPECT_EQ(reopened->get("other"), "after");
    // The torn piece was cut off when the write failed. Had it been left for the next opening, a
    // side file would show up here.
    EXPECT_TRUE(discardedFiles(dir.path()).empty());
}

TEST_F(EncryptedBoxTest, FailedWriteDoesNotUndoALaterCallOnTheSameKey) {
    auto box = open();
    await(box->put("k", "before"));
    const auto size = fs::file_size(boxFile());
    QFuture<void> failed;
    {
        FileSizeLimit limit(size + 100);
        failed = box->put("k", std::string(4096, 'x'));
        EXPECT_THROW(await(failed), BoxError);
    }
    EXPECT_EQ(box->get("k"), "before");

    // Same again, but a second call on the key is made before the first fails.
    {
        FileSizeLimit limit(size + 100);
        failed = box->put("k", std::string(4096, 'y'));
        // Its future is dropped on purpose; waitForIdle() below stands in for the await.
        box->remove("k");
        EXPECT_THROW(await(failed), BoxError);
    }
    box->waitForIdle();
    // Undoing the failed put must not bring "before" back over the removal that was called after
    // it.
    EXPECT_EQ(box->get("k"), std::nullopt);
}

// Calls queued on one key while every write fails: the key must end up
// holding what is on disk, not the state of an earlier call that failed too.
struct FailingCallsCase {
    const char* name;
    std::optional<std::string> initial;                  // on disk before the calls
    std::vector<std::optional<std::string>> calls;       // a value puts it, nothing removes the key
};

class FailingCallsTest : public EncryptedBoxTest, public ::testing::WithParamInterface<FailingCallsCase> {};

TEST_P(FailingCallsTest, KeyFallsBackToWhatIsOnDisk) {
    const auto& param = GetParam();
    auto box = open();
    // Puts a frame of another key into the file, so that the file is not empty even in the cases
    // without an initial value.
    await(box->put("other", "kept"));
    if (param.initial) await(box->put("k", *param.initial));
    const auto size = fs::file_size(boxFile());
    {
        FileSizeLimit limit(size); // not one byte more may be written
        std::vector<QFuture<void>> pending;
        for (const auto& call : param.calls) {
            pending.push_back(call ? box->put("k", *call) : box->remove("k"));
        }
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (param.calls[i]) {
                EXPECT_THROW(await(pending[i]), BoxError);
            } else {
                // A removal finds nothing to remove once the put before it has been undone.
                try {
                    // Both outcomes are accepted. On a new key the undone put leaves nothing to
                    // remove, so no frame is needed; with "before" on disk a removal needs a
                    // frame, and the limit forbids it. The checks below decide.
                    await(pending[i]);
                } catch (const BoxError&) {
                }
            }
        }
        // Must run while the limit is still in force, or a write left in the queue could succeed
        // after all.
        box->waitForIdle();
    }
    EXPECT_EQ(box->get("k"), param.initial);
    EXPECT_EQ(fs::file_size(boxFile()), size);
    box.reset();
    // Memory and disk have to agree: reopening replays the file and must give the same answer as
    // the box did after the failures.
    EXPECT_EQ(open()->get("k"), param.initial);
}

// RemoveThenPut shows the point: the put of "y" was called when the key looked removed, but that
// removal fails too. Going back to the state at the time of the call would leave nothing, while
// the disk still holds "before". The names become part of the test names, so they must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sequences, FailingCallsTest,
    ::testing::Values(FailingCallsCase{"TwoPuts", "before", {"x", "y"}},
                      FailingCallsCase{"ThreePuts", "before", {"x", "y", "z"}},
                      FailingCallsCase{"RemoveThenPut", "before", {std::nullopt, "y"}},
                      FailingCallsCase{"PutThenRemove", "before", {"x", std::nullopt}},
                      FailingCallsCase{"PutsOnANewKey", std::nullopt, {"x", "y"}},
                      FailingCallsCase{"PutRemovePutOnANewKey", std::nullopt, {"x", std::nullopt, "y"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tw
