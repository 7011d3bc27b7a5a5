/*
 * Tests platform::OutputFile and the TIFF writers built on it. Each output must either appear
 * complete at its target or not at all, and whatever was at the target must be kept unless it may
 * be replaced. Every test gets a fresh QTemporaryDir from init and writes through
 * engine::WriteTiffFile, or through an OutputFile directly (descriptor, write, commit). It then
 * checks the contents, the error number and description, and the folder's full listing, so that no
 * temporary name is left behind. Many cases run twice, once with unnamed temporaries and once with
 * the hidden-name way. Cases that need another user skip unless the tests run as root.
 */
#include "convert/save_as_any.h"
#include "engine/jpeg_decoder.h"
#include "engine/jpeg_to_tiff.h"
#include "engine/tiff_encoder.h"
#include "engine/tiff_io.h"
#include "platform/file_descriptor.h"
#include "platform/output_file.h"
#include "platform/runtime_error.h"
#include "support/codec_checks.h"
#include "support/file_size_limit.h"
#include "support/jpeg_fixtures.h"
#include "support/scratch_ext4.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using engine::Picture;
using testing::AsOrdinaryUser;
using testing::Bytes;
using testing::FixtureColour;
using testing::JpegSpec;
using testing::ReadTiffFile;
using testing::Spec;

namespace {

// What the process's open descriptors lead to.
QList<QByteArray> OpenFilesOf(pid_t process) {
    QList<QByteArray> links;
    // /proc/<pid>/fd holds one symbolic link per open descriptor, and reading a link gives the
    // file it leads to. A file that no longer has a name reads with " (deleted)" appended, which
    // the killed-write test relies on.
    const QByteArray folder = "/proc/" + QByteArray::number(process) + "/fd";
    DIR* listing = ::opendir(folder.constData());
    // The process may already be gone. Then there is nothing to list, and the result is empty.
    if (listing == nullptr) {
        return links;
    }
    while (const dirent* entry = ::readdir(listing)) {
        // One byte is held back from readlink, which writes no terminator. The QByteArray is built
        // from the returned size all the same.
        char link[4096] = {};
        const QByteArray path = folder + '/' + entry->d_name;
        const ssize_t size = ::readlink(path.constData(), link, sizeof link - 1);
        // "." and ".." are not links, so readlink fails on them and they are skipped.
        if (size > 0) {
            links.append(QByteArray(link, size));
        }
    }
    ::closedir(listing);
    return links;
}

// The file system's permission checks of an ordinary user, who also belongs to
// a further group when given one, until destroyed.
class AsUserInGroup {
public:
    // getgroups(0, nullptr) returns the count. The second call fills the list, and its result
    // trims the list to what was written, so the destructor can restore it exactly.
    AsUserInGroup(int user, int furtherGroup) {
        saved_.resize(::getgroups(0, nullptr));
        saved_.resize(::getgroups(static_cast<int>(saved_.size()), saved_.data()));
        // With no further group the supplementary list is set empty (count 0); otherwise it holds
        // just that one group. The file-system group id is set to the same number as the user id.
        const gid_t further = static_cast<gid_t>(furtherGroup);
        ::setgroups(furtherGroup != 0 ? 1 : 0, &further);
        ::setfsgid(static_cast<gid_t>(user));
        ::setfsuid(static_cast<uid_t>(user));
    }
    // File-system ids go back to the real ids, then the saved groups are restored. Only the ids
    // used for file checks were changed, so the effective ids need no restoring.
    ~AsUserInGroup() {
        ::setfsuid(::getuid());
        ::setfsgid(::getgid());
        ::setgroups(saved_.size(), saved_.data());
    }
    // A copy would restore the saved groups a second time when destroyed.
    AsUserInGroup(const AsUserInGroup&) = delete;
    AsUserInGroup& operator=(const AsUserInGroup&) = delete;

private:
    // The process's supplementary groups as they were before construction.
    std::vector<gid_t> saved_;
};

// Sets or clears a folder's attribute as chattr does; false where its file
// system has no such attribute or this user may not change it.
bool SetAttribute(const QString& folder, int attribute, bool on) {
    // Opened read-only as a folder, because the attribute ioctls act on a descriptor, not on a
    // path.
    const platform::FileDescriptor handle(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int attributes = 0;
    // Reading the flags first keeps every other attribute bit as it was, so only the one asked for
    // changes.
    if (!handle || ::ioctl(handle.get(), FS_IOC_GETFLAGS, &attributes) != 0) {
        return false;
    }
    // With on set, the bit (for example FS_APPEND_FL) is OR'ed in. With on clear, it is masked
    // out.
    attributes = on ? attributes | attribute : attributes & ~attribute;
    return ::ioctl(handle.get(), FS_IOC_SETFLAGS, &attributes) == 0;
}

}  // namespace

// An output file is complete or not there at all, and what the user had at its
// target stays as it was unless it may be replaced.
class OutputFileTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so each case starts from its own empty
    // folder. Reassigning the unique_ptr deletes the previous folder.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void existing_tiff_is_replaced_atomically() {
        const QString target = dir_->filePath(QStringLiteral("p.tiff"));
        const Picture old =
            engine::DecodeJpeg(Bytes(testing::MakeJpeg(Spec(FixtureColour::Rgb, 1, 1))));
        engine::WriteTiffFile(old, target);
        // The old file gets mode 0640. The replacement must carry it over: owner read and write,
        // group read, and no read for others.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        const Picture picture =
            engine::DecodeJpeg(Bytes(testing::MakeJpeg(Spec(FixtureColour::Gray, 1, 1))));
        engine::WriteTiffFile(picture, target);
        QVERIFY(ReadTiffFile(target).pixels == picture.pixels);
        QCOMPARE(QFile(target).permissions() &
                     (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        // Hidden names are listed too, and only p.tiff is there, so the replace left no temporary
        // beside it.
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"p.tiff"}));
    }

    // What is at the output path before the write, and what becomes of it. The
    // source photo is "x.jpg" unless the row puts it at the target itself.
    void what_is_at_the_target_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");  // 0: the TIFF is written
        QTest::addColumn<QString>("reason");
        const QString notTiff = QStringLiteral("it is not a TIFF file; it was left as it is");
        const QString source = QStringLiteral("it is the file being converted");
        // Rows with number 0 must be written. The others must be refused with that number and a
        // description that contains the reason.
        QTest::newRow("nothing") << "nothing" << 0 << "";
        QTest::newRow("empty_file") << "empty" << 0 << "";
        QTest::newRow("earlier_tiff") << "tiff" << 0 << "";
        // A link to a TIFF is followed: the file it names gets the new TIFF, and the link itself
        // stays a link.
        QTest::newRow("link_to_a_tiff_is_written_through") << "link_to_tiff" << 0 << "";
        QTest::newRow("dangling_link_is_written_through") << "dangling_link" << 0 << "";
        // 246 'n' plus ".tif" makes a name of 250 bytes, written both where nothing was and over
        // an earlier TIFF.
        QTest::newRow("name_of_250_bytes") << "long_name" << 0 << "";
        QTest::newRow("name_of_250_bytes_replacing_a_tiff") << "long_name_tiff" << 0 << "";
        // These three rows make the target the JPEG being read: directly, by a hard link, or by a
        // symbolic link. Writing would destroy the input, so each is refused.
        QTest::newRow("jpeg_named_like_the_output_is_the_source") << "source" << 75 << source;
        QTest::newRow("hard_link_to_the_source") << "hard_link_to_source" << 75 << source;
        QTest::newRow("symbolic_link_to_the_source") << "link_to_source" << 75 << source;
        QTest::newRow("unrelated_jpeg") << "other_jpeg" << 75 << notTiff;
        QTest::newRow("text_file") << "text" << 75 << notTiff;
        QTest::newRow("fifo") << "fifo" << 75 << "it is not a regular file";
        // Made 0444 and written by an ordinary user, so the file's own mode is what refuses.
        // "TARGET" in the reason is replaced by the path below.
        QTest::newRow("read_only_tiff_of_an_ordinary_user")
            << "read_only_tiff" << 70 << "cannot write TARGET: it was left as it is";
        // These rows start with the big-endian TIFF head and the BigTIFF head, followed by bytes
        // that make no picture. They are still taken as TIFFs and replaced.
        QTest::newRow("big_endian_tiff") << "big_endian_tiff" << 0 << "";
        QTest::newRow("bigtiff") << "bigtiff" << 0 << "";
        const QString foreign =
            QStringLiteral("it is a link of another user; it was left as it is");
        // A link that another user owns is neither followed nor replaced, whether or not it leads
        // to a file.
        QTest::newRow("link_of_another_user") << "foreign_link" << 70 << foreign;
        QTest::newRow("dangling_link_of_another_user") << "foreign_dangling_link" << 70 << foreign;
    }

    void what_is_at_the_target() {
        QFETCH(QString, kind);
        QFETCH(int, number);
        QFETCH(QString, reason);
        // The same JPEG bytes are the source in both passes, and they are compared unchanged at
        // the end.
        const QByteArray jpeg = testing::MakeJpeg(Spec(FixtureColour::YCbCr));
        if (kind.startsWith(QStringLiteral("foreign")) && ::geteuid() != 0) {
            QSKIP("only root can give a link to another user");
        }
        // An ordinary user reaches the folders, so a refusal comes from the
        // file's own permissions.
        QVERIFY(::chmod(QFile::encodeName(dir_->path()).constData(), 0755) == 0);
        // Both ways a temporary file is made: unnamed, and the short hidden
        // name of file systems without unnamed ones.
        for (const bool unnamed : {true, false}) {
            // Each pass gets its own subfolder, so the names a row makes in one pass do not meet
            // the other pass.
            const QString folder =
                dir_->filePath(unnamed ? QStringLiteral("unnamed") : QStringLiteral("named"));
            QVERIFY(QDir().mkpath(folder));
            // 0777 lets the ordinary user of the read-only row, and the other owner of the foreign
            // links, add names here.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
            const auto at = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
            const auto encoded = [&](const QString& name) { return QFile::encodeName(at(name)); };
            const QString longName = QString(246, QLatin1Char('n')) + QStringLiteral(".tif");
            QString sourcePath = at(QStringLiteral("x.jpg"));
            QString target = at(QStringLiteral("x.tiff"));
            // It differs from target when the target is a link: the TIFF then lands at the file
            // the link leads to.
            QString writtenAt = target;  // where the new TIFF is expected
            const QByteArray precious = QByteArrayLiteral("precious");
            const Picture earlier =
                engine::DecodeJpeg(Bytes(testing::MakeJpeg(Spec(FixtureColour::Gray))));
            // Here the JPEG itself is x.tiff, so source and target are one file.
            if (kind == QStringLiteral("source")) {
                sourcePath = target;
            }
            QVERIFY(testing::WriteFile(sourcePath, jpeg));
            if (kind == QStringLiteral("empty")) {
                QVERIFY(testing::WriteFile(target, {}));
            } else if (kind == QStringLiteral("tiff") || kind == QStringLiteral("read_only_tiff")) {
                engine::WriteTiffFile(earlier, target);
            } else if (kind == QStringLiteral("link_to_tiff")) {
                QVERIFY(QDir().mkpath(at(QStringLiteral("elsewhere"))));
                writtenAt = at(QStringLiteral("elsewhere/real.tiff"));
                engine::WriteTiffFile(earlier, writtenAt);
                // A relative link, resolved against the folder that holds x.tiff.
                QCOMPARE(::symlink("elsewhere/real.tiff", encoded(QStringLiteral("x.tiff"))), 0);
            } else if (kind == QStringLiteral("dangling_link")) {
                writtenAt = at(QStringLiteral("new.tiff"));
                // Dangling: new.tiff does not exist yet, so writing through the link creates it.
                QCOMPARE(::symlink("new.tiff", encoded(QStringLiteral("x.tiff"))), 0);
            } else if (kind == QStringLiteral("long_name")) {
                target = writtenAt = at(longName);
            } else if (kind == QStringLiteral("long_name_tiff")) {
                target = writtenAt = at(longName);
                engine::WriteTiffFile(earlier, target);
            } else if (kind == QStringLiteral("hard_link_to_source")) {
                // x.tiff and x.jpg become two names of one file.
                QCOMPARE(
                    ::link(encoded(QStringLiteral("x.jpg")), encoded(QStringLiteral("x.tiff"))), 0);
            } else if (kind == QStringLiteral("link_to_source")) {
                QCOMPARE(::symlink("x.jpg", encoded(QStringLiteral("x.tiff"))), 0);
            } else if (kind == QStringLiteral("other_jpeg")) {
                QVERIFY(testing::WriteFile(target, testing::MakeJpeg(Spec(FixtureColour::Gray))));
            } else if (kind == QStringLiteral("text")) {
                QVERIFY(testing::WriteFile(target, precious));
            } else if (kind == QStringLiteral("fifo")) {
                QCOMPARE(::mkfifo(encoded(QStringLiteral("x.tiff")), 0666), 0);
            } else if (kind == QStringLiteral("big_endian_tiff")) {
                QVERIFY(testing::WriteFile(target, QByteArray("MM\0*", 4) + precious));
            } else if (kind == QStringLiteral("bigtiff")) {
                QVERIFY(testing::WriteFile(target, QByteArray("II+\0", 4) + precious));
            } else if (kind == QStringLiteral("foreign_link") ||
                       kind == QStringLiteral("foreign_dangling_link")) {
                // Put beside the user's photo by another user of the folder.
                writtenAt = at(QStringLiteral("private.tiff"));
                if (kind == QStringLiteral("foreign_link")) {
                    engine::WriteTiffFile(earlier, writtenAt);
                }
                QCOMPARE(::symlink("private.tiff", encoded(QStringLiteral("x.tiff"))), 0);
                // lchown gives the link itself, not what it leads to, to an id other than the one
                // running the test.
                QCOMPARE(::lchown(encoded(QStringLiteral("x.tiff")), 65534, 65534), 0);
            }
            // A FIFO is never opened: that would block.
            const auto contents = [](const QString& path) {
                // isFile follows links and is false for a FIFO, which therefore gives empty
                // contents without being opened.
                return QFileInfo(path).isFile() ? testing::ReadFile(path) : QByteArray();
            };
            // Taken before the write, so a refused write can be checked to leave writtenAt byte
            // for byte as it was.
            const QByteArray before = contents(writtenAt);
            const QStringList namesBefore = QDir(folder).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            const Picture picture = engine::DecodeJpegFile(sourcePath);
            platform::OutputFileOptions options;
            // Picks which of the two temporary-file ways this pass uses.
            options.unnamedTemporary = unnamed;
            try {
                if (kind == QStringLiteral("read_only_tiff")) {
                    // The chmod runs with the test's own ids. The write then runs as the ordinary
                    // user until 'user' goes out of scope.
                    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0444) == 0);
                    const AsOrdinaryUser user;
                    engine::WriteTiffFile(picture, target, options);
                } else {
                    engine::WriteTiffFile(picture, target, options);
                }
                // Reached only when WriteTiffFile returned, so a row that expects a refusal fails
                // here.
                QVERIFY2(number == 0, "the write was expected to be refused");
                QVERIFY(ReadTiffFile(writtenAt).pixels == picture.pixels);
            } catch (const platform::RuntimeError& error) {
                QVERIFY2(number != 0, qPrintable(error.description()));
                QCOMPARE(error.number(), number);
                QVERIFY2(error.description().contains(target), qPrintable(error.description()));
                QVERIFY2(error.description().contains(
                             QString(reason).replace(QStringLiteral("TARGET"), target)),
                         qPrintable(error.description()));
                // What went wrong is said once, not as the description and again as the reason.
                QCOMPARE(error.description().count(platform::DescriptionOf(number)), 1);
                // A refused write leaves what was there untouched. For a FIFO, both sides are
                // empty.
                QCOMPARE(contents(writtenAt), before);
            }
            // In every case, the source rows included, the JPEG that was read stays unchanged.
            QCOMPARE(testing::ReadFile(sourcePath), jpeg);
            if (kind.startsWith(QStringLiteral("link_to")) ||
                kind.startsWith(QStringLiteral("foreign")) ||
                kind == QStringLiteral("dangling_link")) {
                // Links are written through or left alone, never replaced by a regular file.
                QVERIFY(QFileInfo(target).isSymLink());
            }
            // No temporary file is left behind, whatever happened.
            QStringList namesAfter = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                            QDir::System | QDir::NoDotAndDotDot);
            QStringList expected = namesBefore;
            const QString writtenName = QFileInfo(writtenAt).fileName();
            // The only new name allowed is the written file, and only if it is new and lies in
            // this folder. For example, dangling_link adds new.tiff, while elsewhere/real.tiff
            // sits under "elsewhere", which was already listed.
            if (number == 0 && !expected.contains(writtenName) &&
                QFileInfo(writtenAt).path() == folder) {
                expected.append(writtenName);
            }
            expected.sort();
            namesAfter.sort();
            QCOMPARE(namesAfter, expected);
        }
    }

    void existing_file_is_replaced_only_when_of_the_outputs_kind_data() {
        QTest::addColumn<bool>("ofAKind");  // false: an output that says no kind
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QString>("reason");  // empty: the file is replaced
        const QString notANote = QStringLiteral("it is not a NOTE file; it was left as it is");
        // The predicate sees the first 4 bytes. "NOTE earlier" begins with "NOTE", so it is
        // replaced.
        QTest::newRow("file_of_the_kind") << true << QByteArray("NOTE earlier") << "";
        // Three bytes cannot make the 4-byte head "NOTE", so the file is left.
        QTest::newRow("shorter_than_the_head") << true << QByteArray("NOT") << notANote;
        QTest::newRow("tiff_is_another_kind") << true << QByteArray("II*\0earlier", 11) << notANote;
        // An empty file is replaced even though it has no head to check.
        QTest::newRow("empty_file") << true << QByteArray() << "";
        // With no kind set, only an empty file may be replaced; anything with bytes in it is
        // refused.
        QTest::newRow("no_kind_replaces_an_empty_file") << false << QByteArray() << "";
        QTest::newRow("no_kind_replaces_nothing_else")
            << false << QByteArray("NOTE earlier") << "it is not empty; it was left as it is";
    }

    // What an existing file must be to be replaced is the writer's to say: a
    // file of the output's own kind, told by how it begins.
    void existing_file_is_replaced_only_when_of_the_outputs_kind() {
        QFETCH(bool, ofAKind);
        QFETCH(QByteArray, existing);
        QFETCH(QString, reason);
        const QString target = dir_->filePath(QStringLiteral("x.note"));
        QVERIFY(testing::WriteFile(target, existing));
        platform::OutputFileOptions options;
        if (ofAKind) {
            // The kind gives a name for messages (the reason reads "not a NOTE file"), the number
            // of head bytes, and the predicate that judges them.
            options.kind = {QStringLiteral("NOTE"), 4,
                            [](const QByteArray& head) { return head == "NOTE"; }};
        }
        const QByteArray ours("NOTE ours");
        try {
            // Either the constructor or commit may refuse. The catch treats both alike and checks
            // that the file was kept.
            platform::OutputFile output(target, options);
            // Our bytes go straight to the output's descriptor. The target shows them only once
            // the commit has succeeded.
            QCOMPARE(::write(output.descriptor(), ours.constData(), ours.size()), ours.size());
            output.commit();
            QVERIFY2(reason.isEmpty(), "the file was expected to be left as it is");
            QCOMPARE(testing::ReadFile(target), ours);
        } catch (const platform::RuntimeError& error) {
            QVERIFY2(!reason.isEmpty(), qPrintable(error.description()));
            // Every refusal in this table carries number 75.
            QCOMPARE(error.number(), 75);
            QVERIFY2(error.description().contains(target), qPrintable(error.description()));
            QVERIFY2(error.description().contains(reason), qPrintable(error.description()));
            QCOMPARE(testing::ReadFile(target), existing);
        }
        // Afterwards only x.note is there, so neither outcome leaves a temporary beside it.
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList({"x.note"}));
    }

    void killed_write_leaves_only_complete_files_data() {
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<bool>("whileLoading");
        // The first row replaces a TIFF with a picture already decoded. The other two have the
        // child load the JPEG and save it through convert, once for a new file and once over a
        // TIFF.
        QTest::newRow("replacing_a_tiff_from_the_whole_picture") << true << false;
        QTest::newRow("new_file_written_while_loading") << false << true;
        QTest::newRow("replacing_a_tiff_while_loading") << true << true;
    }

    // Killed in the middle of a write (a crash, a power cut): the folder holds
    // the old TIFF, intact, or none, and nothing else.
    void killed_write_leaves_only_complete_files() {
        QFETCH(bool, replacing);
        QFETCH(bool, whileLoading);
        const QString target = dir_->filePath(QStringLiteral("big.tiff"));
        const QString source = dir_->filePath(QStringLiteral("big.jpg"));
        if (replacing) {
            engine::WriteTiffFile(
                engine::DecodeJpeg(Bytes(testing::MakeJpeg(Spec(FixtureColour::Gray)))), target);
        }
        // When replacing, this is the old TIFF, which must come out unchanged. Otherwise it is
        // whatever ReadFile gives for a missing file, and it is compared the same way.
        const QByteArray before = testing::ReadFile(target);
        // Noise compresses slowly: the write takes long enough to be caught in it.
        JpegSpec spec = Spec(FixtureColour::Rgb, 1, 1);
        // 4000 x 3000 at quality 100: 36,000,000 noise samples, enough that encoding takes a
        // while.
        spec.width = 4000;
        spec.height = 3000;
        spec.quality = 100;
        std::vector<std::uint8_t> noise(std::size_t{4000} * 3000 * 3);
        // A fixed seed makes the same noise in every run. Each step updates a linear congruential
        // state, and its top 8 bits (state >> 24) become the sample.
        std::uint32_t state = 12345;
        for (std::uint8_t& sample : noise) {
            state = state * 1664525U + 1013904223U;
            sample = static_cast<std::uint8_t>(state >> 24);
        }
        const QByteArray jpeg = testing::MakeJpeg(spec, noise);
        QVERIFY(testing::WriteFile(source, jpeg));
        // When loading in the child, nothing is decoded here; the child does it.
        const Picture picture = whileLoading ? Picture{} : engine::DecodeJpeg(Bytes(jpeg));
        const QStringList expected =
            replacing ? QStringList({"big.jpg", "big.tiff"}) : QStringList({"big.jpg"});

        // The write runs in a child, so SIGKILL can stop it mid-write while this process lives on
        // to inspect the folder.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // _exit skips destructors and the Qt teardown the child inherited. Exit code 2 marks a
        // thrown error, but a child killed in time reaches neither exit.
        if (child == 0) {
            try {
                if (whileLoading) {
                    const Picture loaded =
                        convert::LoadBitmapFor(source, QStringLiteral("image/tiff"), target);
                    convert::SaveBitmapAs(&loaded, target, QStringLiteral("image/tiff"));
                } else {
                    engine::WriteTiffFile(picture, target);
                }
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        // Wait until the child holds the unnamed file it is writing, then kill it.
        const QByteArray folder = QFile::encodeName(dir_->path());
        bool writing = false;
        QDeadlineTimer deadline(30000);
        // Polls until the child is seen writing, 30 seconds pass, or the child has already exited
        // (waitpid then no longer returns 0).
        while (!writing && !deadline.hasExpired() && ::waitpid(child, nullptr, WNOHANG) == 0) {
            for (const QByteArray& link : OpenFilesOf(child)) {
                // An unnamed file being written shows as a path in the folder ending in
                // "(deleted)". Seeing one means the write has begun and has not yet been
                // committed.
                writing = writing || (link.startsWith(folder + '/') && link.endsWith("(deleted)"));
            }
            ::usleep(500);  // leave the core to the child
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY2(writing, "the child was not seen writing");
        // Ended by a signal rather than an exit, so the kill arrived before the child finished.
        QVERIFY(WIFSIGNALED(status));
        // Only the source and, when replacing, the old TIFF remain: no half-written output and no
        // temporary name.
        QCOMPARE(
            QDir(dir_->path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            expected);
        QCOMPARE(testing::ReadFile(target), before);
    }

    void failed_write_keeps_what_the_user_had_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("emptyPicture");
        QTest::addColumn<bool>("unnamed");   // false: the hidden name file systems without them get
        QTest::addColumn<int>("sizeLimit");  // writes beyond it fail; 0: none
        // No such folder: number 76.
        QTest::newRow("folder_missing") << "missing/p.tiff" << 76 << false << true << 0;
        // taken.tiff is a folder, made below with a subfolder so that it is not empty.
        QTest::newRow("target_is_a_folder") << "taken.tiff" << 75 << false << true << 0;
        // An empty Picture gives nothing to encode and is refused.
        QTest::newRow("nothing_to_write") << "p.tiff" << 75 << true << true << 0;
        // Cut at the NUL, this name would be the existing p.tiff. The row expects number 76 and
        // p.tiff untouched.
        QTest::newRow("nul_after_an_existing_tiff")
            << QStringLiteral("p.tiff") + QChar(0) + QStringLiteral(".tiff") << 76 << false << true
            << 0;
        // The hidden-name way, with writes past 512 bytes failing. The row expects number 75 and
        // no hidden file left.
        QTest::newRow("hidden_name_removed_when_the_write_fails")
            << "new.tiff" << 75 << false << false << 512;
    }

    void failed_write_keeps_what_the_user_had() {
        QFETCH(QString, target);
        QFETCH(int, number);
        QFETCH(bool, emptyPicture);
        QFETCH(bool, unnamed);
        QFETCH(int, sizeLimit);
        // A non-empty folder under a TIFF-like name, so "taken.tiff" can never be replaced.
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("taken.tiff/inside")));
        QVERIFY(testing::WriteFile(dir_->filePath(QStringLiteral("p.tiff")), "precious"));
        const Picture picture =
            emptyPicture
                ? Picture{}
                : engine::DecodeJpeg(Bytes(testing::MakeJpeg(Spec(FixtureColour::Rgb, 1, 1))));
        const QString path = dir_->filePath(target);
        try {
            platform::OutputFileOptions options;
            options.unnamedTemporary = unnamed;
            std::optional<testing::FileSizeLimit> limit;
            if (sizeLimit > 0) {
                // The limit holds only while 'limit' exists, that is, around this one write.
                limit.emplace(static_cast<rlim_t>(sizeLimit));
            }
            engine::WriteTiffFile(picture, path, options);
            // Reached only if the write returned. QFAIL ends the test there.
            QFAIL("expected an error");
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), number);
            QVERIFY2(error.description().contains(path), qPrintable(error.description()));
        }
        QFile kept(dir_->filePath(QStringLiteral("p.tiff")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("precious"));
        // Hidden names and folders are listed too. Only the two entries made above remain.
        QCOMPARE(QDir(dir_->path())
                     .entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList({"p.tiff", "taken.tiff"}));
    }

    void leftovers_of_killed_runs_are_removed_only_when_ours_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("kind");  // "file", "locked", "foreign", "link"
        QTest::addColumn<bool>("removed");
        // A name of the hidden-temporary shape. The rows vary what is at it and who owns it.
        const QString ours = QStringLiteral(".orvandel-Ab12Cd.part");
        // The first 8 bytes of a little-endian TIFF, as a run begins its file.
        const QByteArray tiffHead("II*\0\x08\0\0\0", 8);
        // Removed only in the two cases where it is an unlocked regular file of this user that is
        // empty or begun as a TIFF.
        QTest::newRow("empty") << ours << QByteArray() << "file" << true;
        QTest::newRow("begun_as_a_tiff") << ours << tiffHead << "file" << true;
        QTest::newRow("not_a_tiff") << ours << QByteArray("notes") << "file" << false;
        QTest::newRow("still_being_written") << ours << tiffHead << "locked" << false;
        QTest::newRow("of_another_user") << ours << tiffHead << "foreign" << false;
        QTest::newRow("link_with_that_name") << ours << QByteArray() << "link" << false;
        // Names that IsTemporaryName does not accept are never touched, whatever they hold.
        QTest::newRow("other_name")
            << QStringLiteral(".orvandel-Ab12Cd.tiff") << QByteArray() << "file" << false;
        QTest::newRow("user_file_of_that_shape")
            << QStringLiteral(".orvandel-notes.part") << QByteArray() << "file" << false;
    }

    // A run killed while it wrote under a hidden name (file systems without
    // unnamed files) leaves that file; the next output in its folder removes it.
    void leftovers_of_killed_runs_are_removed_only_when_ours() {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        if (kind == QStringLiteral("foreign") && ::geteuid() != 0) {
            QSKIP("only root can make a file of another user");
        }
        const QString leftover = dir_->filePath(name);
        const QByteArray encoded = QFile::encodeName(leftover);
        if (kind == QStringLiteral("link")) {
            QVERIFY(testing::WriteFile(dir_->filePath(QStringLiteral("kept.tiff")), {}));
            // A link with that name, leading to kept.tiff. Both the link and kept.tiff must stay.
            QCOMPARE(::symlink("kept.tiff", encoded.constData()), 0);
        } else {
            QVERIFY(testing::WriteFile(leftover, contents));
        }
        if (kind == QStringLiteral("foreign")) {
            // Given to an id other than the one running the test.
            QCOMPARE(::chown(encoded.constData(), 65534, 65534), 0);
        }
        platform::FileDescriptor writer;
        if (kind == QStringLiteral("locked")) {
            // An exclusive flock on an open descriptor makes the file look like one that a run is
            // still writing. The lock lasts as long as 'writer', through the write below.
            writer = platform::FileDescriptor(::open(encoded.constData(), O_RDWR | O_CLOEXEC));
            QCOMPARE(::flock(writer.get(), LOCK_EX | LOCK_NB), 0);
        }
        const Picture picture =
            engine::DecodeJpeg(Bytes(testing::MakeJpeg(Spec(FixtureColour::Gray))));
        {
            // What such a run leaves has the name that is recognised.
            platform::OutputFileOptions options;
            options.kind = engine::TiffOutputKind();
            options.unnamedTemporary = false;
            // Opened without commit only to see the hidden name it makes while it exists.
            const platform::OutputFile output(dir_->filePath(QStringLiteral("y.tiff")), options);
            const QStringList hidden =
                QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
            const auto temporary =
                std::count_if(hidden.begin(), hidden.end(), [&](const QString& entry) {
                    // The planted name is left out, so the count covers only the name this output
                    // made.
                    return entry != name && platform::IsTemporaryName(QFile::encodeName(entry));
                });
            QCOMPARE(temporary, 1);
        }
        // Writing x.tiff with default options in the same folder is what clears recognised
        // leftovers.
        engine::WriteTiffFile(picture, dir_->filePath(QStringLiteral("x.tiff")));
        // exists() follows links, so isSymLink is asked too. The planted link counts as present
        // either way.
        QCOMPARE(QFileInfo(leftover).exists() || QFileInfo(leftover).isSymLink(), !removed);
        QVERIFY(ReadTiffFile(dir_->filePath(QStringLiteral("x.tiff"))).pixels == picture.pixels);
    }

    void name_taken_while_writing_data() {
        QTest::addColumn<bool>("keepExisting");
        QTest::addColumn<QString>("found");  // at the target when the output is begun
        QTest::addColumn<QString>("other");  // what another run puts there meanwhile
        QTest::addColumn<int>("number");     // 0: ours replaces what is there
        // Another run completes the name after ours began. With keepExisting, ours is refused with
        // 58 and theirs stays.
        QTest::newRow("kept_under_no_clobber") << true << ""
                                               << "complete" << 58;
        QTest::newRow("replaced_otherwise") << false << ""
                                            << "complete" << 0;
        // Even without keepExisting, a non-TIFF arriving meanwhile is refused with 75.
        QTest::newRow("not_a_tiff_is_refused_as_ever") << false << ""
                                                       << "notes" << 75;
        // -n checks the target long before the output is begun: what came
        // in between is not the user's to lose either.
        QTest::newRow("complete_there_when_begun_kept_under_no_clobber") << true << "complete"
                                                                         << "" << 58;
        // An unfinished TIFF found at the start may be replaced even under keepExisting, because
        // mayReplace below allows anything that is not a complete TIFF.
        QTest::newRow("unfinished_there_when_begun_replaced_under_no_clobber")
            << true << "unfinished"
            << "" << 0;
        QTest::newRow("unfinished_when_begun_then_another_complete_kept_under_no_clobber")
            << true << "unfinished"
            << "complete" << 58;
        // The row expects 58 although this file is unfinished as well. So what appears meanwhile
        // is kept under keepExisting, whatever mayReplace would say.
        QTest::newRow("unfinished_when_begun_then_another_unfinished_kept_under_no_clobber")
            << true << "unfinished"
            << "unfinished" << 58;
    }

    // Two runs into one folder: another one completes the same output while
    // this one writes it.
    void name_taken_while_writing() {
        QFETCH(bool, keepExisting);
        QFETCH(QString, found);
        QFETCH(QString, other);
        QFETCH(int, number);
        // One encoded TIFF. "complete" is all of it and "unfinished" its first half, as
        // IsCompleteTiffFile judges them.
        const std::vector<std::uint8_t> encoded = engine::EncodeTiff(
            engine::DecodeJpeg(Bytes(testing::MakeJpeg(Spec(FixtureColour::Gray)))));
        const QByteArray whole(reinterpret_cast<const char*>(encoded.data()),
                               static_cast<qsizetype>(encoded.size()));
        const QHash<QString, QByteArray> contents = {
            {"complete", whole}, {"unfinished", whole.left(whole.size() / 2)}, {"notes", "notes"}};
        const QByteArray ours("II*\0ours", 8);
        for (const bool unnamed : {true, false}) {
            const QString target =
                dir_->filePath(unnamed ? QStringLiteral("u.tiff") : QStringLiteral("n.tiff"));
            if (!found.isEmpty()) {
                QVERIFY(testing::WriteFile(target, contents.value(found)));
            }
            platform::OutputFileOptions options;
            options.kind = engine::TiffOutputKind();
            options.unnamedTemporary = unnamed;
            options.keepExisting = keepExisting;
            // Replacing is allowed only for a file that is not a complete TIFF, so a half-written
            // one may go.
            options.mayReplace = [](const QByteArray& path) {
                return !engine::IsCompleteTiffFile(path);
            };
            platform::OutputFile output(target, options);
            QCOMPARE(::write(output.descriptor(), ours.constData(), ours.size()), ours.size());
            if (!other.isEmpty()) {
                // A new file in its place, as another run's rename puts it.
                const QString placed = target + QStringLiteral(".other");
                QVERIFY(testing::WriteFile(placed, contents.value(other)));
                QVERIFY(::rename(QFile::encodeName(placed).constData(),
                                 QFile::encodeName(target).constData()) == 0);
            }
            // Taken after the other run's rename, so a refused commit must leave exactly that
            // file.
            const QByteArray before = testing::ReadFile(target);
            try {
                output.commit();
                QCOMPARE(number, 0);
                QCOMPARE(testing::ReadFile(target), ours);
            } catch (const platform::RuntimeError& error) {
                QCOMPARE(error.number(), number);
                QVERIFY2(error.description().contains(target), qPrintable(error.description()));
                QCOMPARE(testing::ReadFile(target), before);
            }
        }
        const QStringList left =
            QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        // Both passes end with one file each and no temporary left in the folder.
        QCOMPARE(left, QStringList({"n.tiff", "u.tiff"}));
    }

    void replaced_file_keeps_its_owner_group_and_mode_data() {
        QTest::addColumn<int>("owner");      // of the file replaced; -1: the writer's own
        QTest::addColumn<int>("group");      // -1: the writer's own
        QTest::addColumn<int>("mode");       // of the file replaced
        QTest::addColumn<int>("writer");     // an ordinary user who replaces it; 0: this process
        QTest::addColumn<int>("memberOf");   // a further group of that user; 0: none
        QTest::addColumn<int>("keptOwner");  // -1: the writer's own
        QTest::addColumn<int>("keptGroup");  // -1: the writer's own
        // The writer's own file: owner and group stay the writer's, and mode 0640 is kept.
        QTest::newRow("own_file_keeps_its_mode") << -1 << -1 << 0640 << 0 << 0 << -1 << -1;
        // Root replaces user 12345's file, and the owner and group stay as they were.
        QTest::newRow("replaced_by_root_stays_the_users")
            << 12345 << 23456 << 0664 << 0 << 0 << 12345 << 23456;
        QTest::newRow("replaced_by_root_keeps_a_group_of_its_own")
            << 0 << 23456 << 0640 << 0 << 0 << 0 << 23456;
        // User 12345, who is in group 23456, replaces user 54321's file. The owner becomes the
        // writer, and group 23456 is kept because the writer belongs to it.
        QTest::newRow("user_keeps_a_group_they_belong_to")
            << 54321 << 23456 << 0664 << 12345 << 23456 << 12345 << 23456;
        // The writer is not in group 34567, so the file becomes the writer's user and group. It is
        // replaced all the same, and mode 0666 stays.
        QTest::newRow("user_who_may_not_give_it_away_still_replaces_it")
            << 54321 << 34567 << 0666 << 12345 << 0 << -1 << -1;
    }

    // A TIFF that is replaced keeps its owner and group where the writer may
    // give them (root always; another user a group they belong to), so that
    // a run as root leaves a user's file theirs, and keeps its permissions.
    void replaced_file_keeps_its_owner_group_and_mode() {
        QFETCH(int, owner);
        QFETCH(int, group);
        QFETCH(int, mode);
        QFETCH(int, writer);
        QFETCH(int, memberOf);
        QFETCH(int, keptOwner);
        QFETCH(int, keptGroup);
        if ((owner != -1 || writer != 0) && ::geteuid() != 0) {
            QSKIP("only root can give a file to another user or act as one");
        }
        // An ordinary writer's group id is the same number as the user id, because AsUserInGroup
        // sets the file-system group from it.
        const uid_t writerOwner = writer != 0 ? static_cast<uid_t>(writer) : ::geteuid();
        const gid_t writerGroup = writer != 0 ? static_cast<gid_t>(writer) : ::getegid();
        QVERIFY(::chmod(QFile::encodeName(dir_->path()).constData(), 0755) == 0);
        const QByteArray ours("II*\0ours", 8);
        for (const bool unnamed : {true, false}) {
            const QString folder =
                dir_->filePath(unnamed ? QStringLiteral("unnamed") : QStringLiteral("named"));
            QVERIFY(QDir().mkpath(folder));
            // 0777 lets the ordinary writer add the new name and any temporary here.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
            const QString target = folder + QStringLiteral("/x.tiff");
            const QByteArray encoded = QFile::encodeName(target);
            QVERIFY(testing::WriteFile(target, QByteArray("II*\0earlier", 11)));
            // In chown, -1 leaves the owner or group unchanged, so those rows keep the test's own
            // ids.
            QCOMPARE(
                ::chown(encoded.constData(), static_cast<uid_t>(owner), static_cast<gid_t>(group)),
                0);
            QCOMPARE(::chmod(encoded.constData(), static_cast<mode_t>(mode)), 0);
            {
                // Made only for an ordinary writer. It is destroyed at the end of the block, after
                // commit, so the checks below run with this process's own ids.
                std::optional<AsUserInGroup> user;
                if (writer != 0) {
                    user.emplace(writer, memberOf);
                }
                platform::OutputFileOptions options;
                options.kind = engine::TiffOutputKind();
                options.unnamedTemporary = unnamed;
                platform::OutputFile output(target, options);
                QCOMPARE(::write(output.descriptor(), ours.constData(), ours.size()), ours.size());
                output.commit();
            }
            QCOMPARE(testing::ReadFile(target), ours);
            struct stat info {};
            QCOMPARE(::stat(encoded.constData(), &info), 0);
            // Where a row keeps -1, the new file carries the writer's own user or group.
            QCOMPARE(info.st_uid, keptOwner == -1 ? writerOwner : static_cast<uid_t>(keptOwner));
            QCOMPARE(info.st_gid, keptGroup == -1 ? writerGroup : static_cast<gid_t>(keptGroup));
            // The permission bits, set-id and sticky bits included, equal the replaced file's mode
            // in every row.
            QCOMPARE(static_cast<int>(info.st_mode & 07777), mode);
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                            QDir::NoDotAndDotDot),
                     QStringList({"x.tiff"}));
        }
    }

    void folder_that_keeps_every_name_data() {
        QTest::addColumn<int>("attribute");  // as chattr sets it
        QTest::addColumn<bool>("unnamed");   // false: the hidden name file systems without them get
        QTest::addColumn<bool>("keepExisting");  // as -n asks
        QTest::addColumn<QString>("existing");   // "none", "before", or "meanwhile" it is written
        QTest::addColumn<QString>("reason");     // empty: the file is written
        const QString appendOnly = QStringLiteral("its folder is append-only");
        const QString immutable = QStringLiteral("its folder is immutable");
        const QString kept = QStringLiteral("another file took its name meanwhile");
        const int append = FS_APPEND_FL;
        // An unnamed file goes in as one new name, which append-only allows.
        QTest::newRow("append_only_takes_a_new_file") << append << true << false << "none"
                                                      << "";
        // Without unnamed files, a new file would need a hidden name first, so append-only refuses
        // even a new file.
        QTest::newRow("append_only_refuses_a_new_file_that_needs_a_hidden_name")
            << append << false << false << "none" << appendOnly;
        QTest::newRow("append_only_refuses_a_replace")
            << append << true << false << "before" << appendOnly;
        QTest::newRow("append_only_refuses_a_replace_under_a_hidden_name")
            << append << false << false << "before" << appendOnly;
        QTest::newRow("append_only_refuses_to_replace_a_file_made_meanwhile")
            << append << true << false << "meanwhile" << appendOnly;
        // Nothing would be replaced, so the folder's attribute is not the reason.
        QTest::newRow("append_only_leaves_a_file_kept_by_no_clobber")
            << append << true << true << "before" << kept;
        // Immutable refuses both a new file and a replace.
        QTest::newRow("immutable_takes_no_new_file")
            << int{FS_IMMUTABLE_FL} << true << false << "none" << immutable;
        QTest::newRow("immutable_refuses_a_replace")
            << int{FS_IMMUTABLE_FL} << true << false << "before" << immutable;
    }

    // An append-only folder (chattr +a) lets names be added but never removed:
    // a replace there could only fail and leave a name of ours that no run
    // could remove, so it is refused before any name is made; a new file
    // still goes in as one plain link. An immutable folder takes nothing.
    void folder_that_keeps_every_name() {
        QFETCH(int, attribute);
        QFETCH(bool, unnamed);
        QFETCH(bool, keepExisting);
        QFETCH(QString, existing);
        QFETCH(QString, reason);
        QString folder = dir_->filePath(QStringLiteral("kept"));
        QVERIFY(QDir().mkpath(folder));
        std::optional<testing::ScratchExt4> disk;
        // Setting and then clearing the attribute on the temporary folder shows whether its file
        // system and this user allow it. If not, a scratch ext4 image is mounted and its folder is
        // used instead.
        if (!SetAttribute(folder, attribute, true) || !SetAttribute(folder, attribute, false)) {
            const QString mountPoint = dir_->filePath(QStringLiteral("disk"));
            QVERIFY(QDir().mkpath(mountPoint));
            disk.emplace(dir_->filePath(QStringLiteral("disk.img")), mountPoint);
            if (!disk->mounted()) {
                QSKIP(qPrintable(QStringLiteral("the temporary folder cannot be made append-only "
                                                "and ") +
                                 disk->whyNot()));
            }
            folder = mountPoint + QStringLiteral("/kept");
            QVERIFY(QDir().mkpath(folder));
        }
        const QString target = folder + QStringLiteral("/x.tiff");
        const QByteArray earlier("II*\0earlier", 11);
        const QByteArray ours("II*\0ours", 8);
        if (existing == QStringLiteral("before")) {
            QVERIFY(testing::WriteFile(target, earlier));
        }
        // Set only after the earlier file is written, since an immutable folder would refuse even
        // that.
        QVERIFY(SetAttribute(folder, attribute, true));
        // Cleared at the end of the scope, so QTemporaryDir can delete the folder afterwards.
        const auto cleared = qScopeGuard([&] { SetAttribute(folder, attribute, false); });
        try {
            platform::OutputFileOptions options;
            options.kind = engine::TiffOutputKind();
            options.unnamedTemporary = unnamed;
            options.keepExisting = keepExisting;
            platform::OutputFile output(target, options);
            QCOMPARE(::write(output.descriptor(), ours.constData(), ours.size()), ours.size());
            if (existing == QStringLiteral("meanwhile")) {
                // A new name appears while ours is being written. Ours would have to replace it,
                // which append-only refuses.
                QVERIFY(testing::WriteFile(target, earlier));  // adding a name is allowed
            }
            output.commit();
            QVERIFY2(reason.isEmpty(), "the write was expected to be refused");
            QCOMPARE(testing::ReadFile(target), ours);
        } catch (const platform::RuntimeError& error) {
            QVERIFY2(!reason.isEmpty(), qPrintable(error.description()));
            // Every refusal here is 70, except under keepExisting, where it is 58.
            QCOMPARE(error.number(), keepExisting ? 58 : 70);
            QVERIFY2(error.description().contains(target), qPrintable(error.description()));
            QVERIFY2(error.description().contains(reason), qPrintable(error.description()));
            QCOMPARE(testing::ReadFile(target),
                     existing == QStringLiteral("none") ? QByteArray() : earlier);
        }
        // x.tiff is there when ours was written or an earlier file existed. No other name, hidden
        // or not, may remain.
        const bool named = reason.isEmpty() || existing != QStringLiteral("none");
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot),
                 named ? QStringList({"x.tiff"}) : QStringList());
    }

private:
    // Replaced by init before each test. Destroying it removes the whole folder tree.
    std::unique_ptr<QTemporaryDir> dir_;
};

// No widgets are used, so QTEST_GUILESS_MAIN runs with a core application only.
QTEST_GUILESS_MAIN(OutputFileTest)
#include "test_output_file.moc"
