/*
 * Tests the folder walk behind Add All, the file listing, drag and drop and the terminal's convert
 * run, each against real trees built in a fresh temporary folder. A readdir that replaces the C
 * library's lets a test make a listing break off after a set count of names or withhold entry
 * types. Two globals drive it, and scoped guard classes arm and reset them. Other guards check
 * permissions as an ordinary user, drop the permission override for one thread, or remove
 * byte-named entries at scope end. Paths are compared relative to the test folder, written as R,
 * so expected lists read the same on every run.
 */
#include "app/error_report.h"
#include "engine/tiff_decoder.h"
#include "folders/add_all_listing.h"
#include "folders/add_folder.h"
#include "platform/file_name.h"
#include "platform/file_system.h"
#include "support/jpeg_fixtures.h"
#include "support/window_harness.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <set>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

using testing::WindowHarness;

namespace {

// What a terminal run ended with. exitCode stays -1 and err stays empty when the process did not
// finish normally within the wait.
struct Outcome {
    int exitCode = -1;
    QByteArray err;
};

// A listing that breaks off: while armed, readdir gives this many names
// besides "." and "..", then fails with the error.
struct BrokenListing {
    // Negative means disarmed, so readdir passes every entry through. Zero means the next name
    // read fails.
    int namesLeft = -1;
    // The errno set when the listing breaks off.
    int error = 0;
};
// Shared by the readdir replacement and ListingBreaksAfter. Being a single global, it arms one
// broken listing at a time for every directory stream in the process.
BrokenListing brokenListing;

// While set, every entry read comes without its type, as some network and
// older file systems give them.
bool typesWithheld = false;

}  // namespace

// Stands in for the C library's readdir, so that a listing can fail partway
// as it does on a failing disk or a network file system.
extern "C" dirent* readdir(DIR* dir) {
    using Readdir = dirent* (*)(DIR*);
    // Looked up once, on the first call. RTLD_NEXT finds the next readdir after this one in symbol
    // lookup order, which is the C library's. The memcpy turns the object pointer from dlsym into
    // a function pointer without a cast the language leaves undefined.
    static const Readdir real = [] {
        Readdir found = nullptr;
        void* symbol = ::dlsym(RTLD_NEXT, "readdir");
        std::memcpy(&found, &symbol, sizeof found);
        return found;
    }();
    // Every call reads a real entry first, so the directory stream advances even when that entry
    // is then turned into a failure.
    dirent* entry = real(dir);
    // Types are withheld before the break check, so both effects apply together when both are
    // armed.
    if (entry != nullptr && typesWithheld) {
        entry->d_type = DT_UNKNOWN;
    }
    // Dot entries never count toward namesLeft. With namesLeft 3, the caller sees the dot entries
    // and three other names in disk order, and the next read fails.
    if (entry == nullptr || brokenListing.namesLeft < 0 || std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
        return entry;
    }
    // Once the count is used up it stays at zero, so every further call fails too, setting errno
    // and returning null the way a real readdir reports an error.
    if (brokenListing.namesLeft == 0) {
        errno = brokenListing.error;
        return nullptr;
    }
    --brokenListing.namesLeft;
    return entry;
}

namespace {

// Arms the broken listing for the guard's lifetime. The destructor resets it to the default,
// namesLeft -1, so it is disarmed even when a check returns early. Copying is deleted so the reset
// happens once.
class ListingBreaksAfter {
public:
    ListingBreaksAfter(int names, int error) { brokenListing = {names, error}; }
    ~ListingBreaksAfter() { brokenListing = {}; }
    ListingBreaksAfter(const ListingBreaksAfter&) = delete;
    ListingBreaksAfter& operator=(const ListingBreaksAfter&) = delete;
};

// Withholds entry types while alive and clears the flag at scope end, also after an early return
// from a failed check.
class ListingWithholdsTypes {
public:
    explicit ListingWithholdsTypes(bool withheld) { typesWithheld = withheld; }
    ~ListingWithholdsTypes() { typesWithheld = false; }
    ListingWithholdsTypes(const ListingWithholdsTypes&) = delete;
    ListingWithholdsTypes& operator=(const ListingWithholdsTypes&) = delete;
};

// The names of a folder exactly as the file system holds them.
std::set<QByteArray> NamesIn(const QByteArray& folder) {
    // Reads through the readdir replacement as well, and returns raw bytes, so names that are not
    // UTF-8 compare exactly. A folder that cannot be opened gives an empty set.
    std::set<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// Writes to a byte path without Qt's name encoding. The result is true only when a single write
// took every byte and close succeeded. A short write counts as a failure and is not retried.
bool WriteBytesFile(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written =
        ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
    // close runs even after a short write, so the descriptor is released either way.
    return ::close(fd) == 0 && written;
}

// Declared ahead because MakeWideTree, defined above it, builds on it.
void MakeTree(const QString& root, const QStringList& entries);

// Reads a whole file by byte path in 64 KiB chunks. An unopenable file gives an empty array, and a
// read error ends the loop with whatever was read so far.
QByteArray ReadBytesFile(const QByteArray& path) {
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[65536];
        for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, got);
        }
        ::close(fd);
    }
    return bytes;
}

// Qt cannot remove what it cannot name: the test removes those entries itself.
class RemovedAtEnd {
public:
    // Paths are removed in the order given, so files must come before the folder that holds them,
    // because remove fails on a folder that still has entries.
    explicit RemovedAtEnd(QList<QByteArray> paths) : paths_(std::move(paths)) {}
    ~RemovedAtEnd() {
        for (const QByteArray& path : paths_) {
            ::remove(path.constData());
        }
    }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    QList<QByteArray> paths_;
};

// Many folders, each holding a JPEG-named file: a walk long enough to close
// the window in the middle of it.
void MakeWideTree(const QString& root, int folders) {
    // With 40 folders this makes 80 folders and 80 files: each fN holds a.jpg and inner/b.jpg.
    QStringList entries;
    for (int i = 0; i < folders; ++i) {
        entries << QStringLiteral("f%1/a.jpg").arg(i) << QStringLiteral("f%1/inner/b.jpg").arg(i);
    }
    MakeTree(root, entries);
}

// Makes folders (ending with "/") and empty files below root.
void MakeTree(const QString& root, const QStringList& entries) {
    // A failed QVERIFY returns from this helper, not from the calling test. The caller then goes
    // on, and its own checks fail on the missing entries.
    for (const QString& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // Parent folders are made as needed, so the single entry "a/b/c.jpg" makes a, then
            // a/b, then the empty file.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
}

QStringList Relative(const QString& root, const QStringList& paths) {
    QStringList relative;
    for (const QString& path : paths) {
        // Replaces the root prefix with R. With root /tmp/x, /tmp/x/A/ becomes R/A/. A path
        // outside root passes unchanged and so shows up as it is in a failed comparison.
        relative << (path.startsWith(root) ? QStringLiteral("R") + path.mid(root.size()) : path);
    }
    return relative;
}

// The start carries a trailing slash, as the walk's folder list holds them. GetSubDirectories2016
// appends the folders it finds to this list in place, and the result is then turned into R form.
QStringList Walk(const QString& root, testing::ScriptedDialogs& dialogs) {
    QStringList folders = {root + QLatin1Char('/')};
    folders::GetSubDirectories2016(folders, true, dialogs, nullptr);
    return Relative(root, folders);
}

QStringList Items(const app::Form1& w, const QString& root) {
    return Relative(root, testing::ListItems(w));
}

// File access checked as an ordinary user for this thread, also when the
// tests run as root, so that permissions deny what they say they deny.
class AsOrdinaryUser {
public:
    // setfsuid changes only the uid used for file access checks, and only for the calling thread.
    // Moving it away from 0 also clears the file-permission capabilities from the effective set,
    // so mode 0 folders deny even under root. The destructor restores the real uid.
    AsOrdinaryUser() { ::setfsuid(65534); }
    ~AsOrdinaryUser() { ::setfsuid(::getuid()); }
};

// File permissions checked for this thread without root's power to override
// them, so that a folder of mode 0 denies what it says, while the thread keeps
// its identity (and the settings it writes). Nothing to do for another user.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() { setOverride(false); }
    ~WithoutPermissionOverride() { setOverride(true); }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    // Reads the thread's capability sets, sets or clears the two permission-override bits in the
    // effective set, and writes them back. If capget fails nothing changes. Both capabilities are
    // numbered below 32, so the first of the two data words holds them. For a user without them
    // permitted, capset refuses to set them and clearing them changes nothing.
    static void setOverride(bool on) {
        // Version 3 of the interface uses the two-word data array, and pid 0 means the calling
        // thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return;
        }
        for (const unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            data[0].effective = on ? data[0].effective | (1U << capability)
                                   : data[0].effective & ~(1U << capability);
        }
        ::syscall(SYS_capset, &header, data);
    }
};

// Mode 0444 takes write away from everyone. The listing tests use it to make a file read-only.
void MakeReadOnly(const QString& path) {
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
}

// A JPEG at each path below root, its folders made as needed; the paths are
// bytes, as names need not be UTF-8.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
    ::remove(path);  // what cannot be removed is left to the temporary folder
    // Returning 0 keeps nftw going, so one entry that resists removal does not stop the rest. With
    // FTW_DEPTH each folder comes after its contents and is empty when removed, and FTW_PHYS
    // removes links rather than following them.
    return 0;
}

// Removes the tree below root and root itself, whatever bytes its names hold.
void RemoveTree(const QByteArray& root) {
    ::nftw(root.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Every file gets the same default JPEG, so the terminal run has real pictures to convert.
void MakeJpegTree(const QByteArray& root, const QByteArrayList& files) {
    for (const QByteArray& file : files) {
        QByteArray folder = root;
        // The number of slashes is the number of folder parts. "A/B/p.jpg" makes A and then A/B.
        // EEXIST is accepted because several files share folders.
        for (const QByteArray& part : file.split('/').mid(0, file.count('/'))) {
            folder += '/' + part;
            QVERIFY(::mkdir(folder.constData(), 0755) == 0 || errno == EEXIST);
        }
        QVERIFY(WriteBytesFile(root + '/' + file, testing::MakeJpeg(testing::JpegSpec{})));
    }
}

// R/C/bind showing R again, in a mount namespace of this thread's own (so
// nothing outside the test sees it); false where the system allows none.
bool BindMountAt(const QByteArray& source, const QByteArray& target) {
    // unshare gives this thread a mount namespace of its own. Marking / private recursively keeps
    // the bind from spreading back out. Processes started later from this thread, such as the
    // terminal run, inherit the namespace and see the bind. If any step fails, for example without
    // the privilege to unshare, the result is false.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0;
}

// Each report as its parts: number, description, procedure, line.
class RecordedReports final : public app::ErrorReports {
public:
    // Joins number, description, tag and line with bars, the form the asData row compares against.
    // Nothing is shown to the user.
    void report(const platform::RuntimeError& error, const QString& tag, int line) override {
        seen << QStringLiteral("%1|%2|%3|%4")
                    .arg(error.number())
                    .arg(error.description(), tag)
                    .arg(line);
    }

    // Every report, in the order it arrived.
    QStringList seen;
};

// The terminal's run as a user without the power to read what is locked:
// root keeps its identity but loses the override of file permissions.
Outcome RunTerminal(const QStringList& arguments, bool asOrdinaryUser) {
    QProcess process;
    if (asOrdinaryUser) {
        // The modifier runs in the child between fork and exec. Dropping both capabilities from
        // the bounding set there means the executed program cannot hold them, so even as root it
        // is refused the folders whose modes lock them. The test process keeps both.
        process.setChildProcessModifier([] {
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        });
    }
    // The program's path comes from a build-time macro.
    process.start(QStringLiteral(ORVANDEL_BINARY), arguments);
    Outcome outcome;
    // Waits up to two minutes. A hang, a crash or a failed start leaves the outcome at its
    // defaults, and the caller's check on stderr lines then fails with the empty text.
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit) {
        outcome.exitCode = process.exitCode();
        outcome.err = process.readAllStandardError();
    }
    return outcome;
}

}  // namespace

// Each test slot gets a fresh temporary folder from init. A slot ending in _data feeds the slot of
// the same name without that suffix, and that slot runs once per row.
class FoldersTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at separate test locations, so settings the window writes
    // stay out of the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Runs before each test function, and before each data row. Replacing dir_ deletes the
    // previous QTemporaryDir and, with it, the previous tree.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        root_ = dir_->path();
    }

    // The walk goes breadth first. Every folder of one depth comes before any folder of the next,
    // and within a depth the order follows the parents, so A's children come before B's.
    void walk_goes_level_by_level() {
        MakeTree(root_, {"A/A1/", "A/A2/A2x/", "B/B1/"});
        QCOMPARE(Walk(root_, dialogs_), QStringList({"R/", "R/A/", "R/B/", "R/A/A1/", "R/A/A2/",
                                                     "R/B/B1/", "R/A/A2/A2x/"}));
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void walk_leaves_out_what_it_cannot_or_must_not_enter_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty_folder") << QStringList() << QStringList({"R/"});
        // Ordering compares runs of digits by value and ignores case, so Img2 comes before img10
        // and A comes before b.
        QTest::newRow("natural_order_ignoring_case")
            << QStringList({"img10/", "Img2/", "b/", "A/"})
            << QStringList({"R/", "R/A/", "R/b/", "R/Img2/", "R/img10/"});
        // A dot folder is left out with everything below it, including a dot folder nested inside
        // a folder that is kept.
        QTest::newRow("dot_folder_and_all_below")
            << QStringList({".cache/deep/", "photos/.thumbnails/x/", "photos/2019/"})
            << QStringList({"R/", "R/photos/", "R/photos/2019/"});
        // A name holding a C0 or C1 control or a question mark is left out with all below it.
        // Accented letters and spaces are kept.
        QTest::newRow("unsafe_names")
            << QStringList({QStringLiteral("ctl\u0001x/in/"), QStringLiteral("c1\u0085/"), "q?/",
                            "ok é ü/"})
            << QStringList({"R/", "R/ok é ü/"});
        // Expects one entry per depth, from R/d/ down to forty d/ parts, so the walk has no depth
        // limit at forty or below.
        QTest::newRow("forty_levels") << QStringList({QStringLiteral("d/").repeated(40)}) << [] {
            QStringList levels = {"R/"};
            for (int depth = 1; depth <= 40; ++depth) {
                levels << QStringLiteral("R/") + QStringLiteral("d/").repeated(depth);
            }
            return levels;
        }();
    }

    void walk_leaves_out_what_it_cannot_or_must_not_enter() {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, expected);
        MakeTree(root_, tree);
        QCOMPARE(Walk(root_, dialogs_), expected);
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void read_only_dot_folder_is_entered() {
        MakeTree(root_, {".ro/in/"});
        // Mode 0555 makes the dot folder read-only. Unlike a writable dot folder, it is entered.
        // The attribute value checks what the platform layer reports for it.
        QVERIFY(::chmod(QFile::encodeName(root_ + QStringLiteral("/.ro")).constData(), 0555) == 0);
        QCOMPARE(platform::AttributesOf(root_ + QStringLiteral("/.ro/")), std::optional<int>(23));
        QCOMPARE(Walk(root_, dialogs_), QStringList({"R/", "R/.ro/", "R/.ro/in/"}));
    }

    void dot_folder_as_start_is_kept_but_not_entered() {
        MakeTree(root_, {".hidden/inner/"});
        // A dot folder given as the start stays in the list, but nothing below it is added.
        QStringList folders = {root_ + QStringLiteral("/.hidden/")};
        folders::GetSubDirectories2016(folders, true, dialogs_, nullptr);
        QCOMPARE(Relative(root_, folders), QStringList({"R/.hidden/"}));
    }

    void denied_folders_are_left_out_and_the_rest_walked() {
        MakeTree(root_, {"a/a1/", "b/", "c/c1/", "c/c2/c3/"});
        // Modes are set explicitly, whatever the umask gave, so that only b and c/c1 end up
        // closed.
        for (const char* open : {"", "/a", "/a/a1", "/c", "/c/c2", "/c/c2/c3"}) {
            QVERIFY(::chmod(QFile::encodeName(root_ + QString::fromLatin1(open)).constData(),
                            0755) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(root_ + QStringLiteral("/b")).constData(), 0) == 0);
        QVERIFY(::chmod(QFile::encodeName(root_ + QStringLiteral("/c/c1")).constData(), 0) == 0);
        QStringList walked;
        {
            // Only the walk runs with the ordinary user's access. The guard's scope ends before
            // the checks.
            const AsOrdinaryUser ordinary;
            walked = Walk(root_, dialogs_);
        }
        // The two closed folders are left out without a dialog, and the rest of the tree is
        // walked.
        QCOMPARE(walked, QStringList({"R/", "R/a/", "R/c/", "R/a/a1/", "R/c/c2/", "R/c/c2/c3/"}));
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void start_folder_that_vanishes_is_taken_out() {
        MakeTree(root_, {"gone/inner/"});
        // The walk lets events run before it lists the start folder.
        QTimer::singleShot(0, [&] { QDir(root_ + QStringLiteral("/gone")).removeRecursively(); });
        // The zero-delay timer fires at the walk's first event point and removes the start folder
        // before it is listed. The list therefore ends empty rather than holding a folder that no
        // longer exists.
        QStringList folders = {root_ + QStringLiteral("/gone/")};
        folders::GetSubDirectories2016(folders, true, dialogs_, nullptr);
        QCOMPARE(folders, QStringList());
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void each_folder_is_entered_once_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("links");  // "name>target", the target below R or absolute
        QTest::addColumn<QStringList>("expected");
        // Two links to A inside B add nothing, because A was already reached under its own name
        // one level up.
        QTest::newRow("sibling_linked_twice")
            << QStringList({"A/x/", "B/"}) << QStringList({"B/toA1>A", "B/toA2>A"})
            << QStringList({"R/", "R/A/", "R/B/", "R/A/x/"});
        // A link back to an ancestor and a link to the folder itself do not loop. Each folder
        // appears once.
        QTest::newRow("loop_of_links")
            << QStringList({"A/B/"}) << QStringList({"A/B/back>A", "A/B/self>A/B"})
            << QStringList({"R/", "R/A/", "R/A/B/"});
        // An empty target makes the link point at the start folder itself. Neither that link nor
        // the one to / leads the walk out of the tree.
        QTest::newRow("links_above_the_start")
            << QStringList({"A/"}) << QStringList({"A/to_start>", "A/to_slash>/"})
            << QStringList({"R/", "R/A/"});
        // .A links to A, and as a dot name it is left out. A is still walked under its own name.
        QTest::newRow("dot_named_link_leaves_the_folder_to_its_own_name")
            << QStringList({"A/x/"}) << QStringList({".A>A"})
            << QStringList({"R/", "R/A/", "R/A/x/"});
        // 0link sorts before Z, so the folder is first reached through the link and kept under
        // that path. Z itself then adds nothing.
        QTest::newRow("first_path_in_walk_order_wins")
            << QStringList({"Z/z/"}) << QStringList({"0link>Z"})
            << QStringList({"R/", "R/0link/", "R/0link/z/"});
        // A/out leads to outside only at depth two, after outside was already added at depth one,
        // so the link adds nothing.
        QTest::newRow("link_to_a_folder_of_the_same_level")
            << QStringList({"A/", "outside/y/"}) << QStringList({"A/out>outside"})
            << QStringList({"R/", "R/A/", "R/outside/", "R/outside/y/"});
    }

    void each_folder_is_entered_once() {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, links);
        QFETCH(QStringList, expected);
        MakeTree(root_, tree);
        for (const QString& link : links) {
            const QString name = link.section(QLatin1Char('>'), 0, 0);
            const QString target = link.section(QLatin1Char('>'), 1);
            // Relative targets are made absolute under root. QFile::link makes a symbolic link.
            QVERIFY(QFile::link(
                target.startsWith(QLatin1Char('/')) ? target : root_ + QLatin1Char('/') + target,
                root_ + QLatin1Char('/') + name));
        }
        QCOMPARE(Walk(root_, dialogs_), expected);
        QVERIFY(dialogs_.shown.isEmpty());
    }

    // Add All in the window and the terminal's walk of the same chosen
    // folder: the JPEGs each takes, relative to the chosen folder, and the
    // lines the terminal writes for the folders it leaves out (the window
    // leaves them out silently).
    void walk_reaches_every_folder_once_and_names_what_it_leaves_out_data() {
        QTest::addColumn<QByteArrayList>("files");
        QTest::addColumn<QString>("setup");  // "link", "bind", "locked" or none
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<QByteArrayList>("taken");
        QTest::addColumn<QStringList>("reports");  // ROOT stands for the test's folder
        // Chosen through C/link, which leads back to root, the walk takes q.jpg and C/p.jpg once
        // each under the chosen path. It does not go round again through the C/link it meets
        // inside C.
        const QByteArrayList inner = {"q.jpg", "C/p.jpg"};
        QTest::newRow("chosen_through_a_link_inside_the_tree")
            << inner << "link" << QByteArray("C/link") << inner << QStringList();
        // X/lc leads to C, and C/link leads back to root, so the start lies two links deep.
        QTest::newRow("chosen_through_two_links")
            << inner << "two_links" << QByteArray("X/lc/link") << inner << QStringList();
        // Same as the link row, except that C/bind shows root again through a bind mount rather
        // than a link.
        QTest::newRow("chosen_through_a_bind_mount_inside_the_tree")
            << inner << "bind" << QByteArray("C/bind") << inner << QStringList();
        // Folder names that are not UTF-8 but hold no control byte are walked, and their files are
        // taken.
        QTest::newRow("latin1_folder_walked")
            << QByteArrayList({"q.jpg", "caf\xe9/p.jpg", "caf\xe9/\xe0/r.jpg"}) << QString()
            << QByteArray() << QByteArrayList({"q.jpg", "caf\xe9/p.jpg", "caf\xe9/\xe0/r.jpg"})
            << QStringList();
        // A byte in the C1 range refuses the folder. The terminal names it in shell quoting with
        // the byte escaped, and the run counts one failure.
        QTest::newRow("c1_byte_folder_refused_and_named")
            << QByteArrayList({"q.jpg", "c1\x85/p.jpg"}) << QString() << QByteArray()
            << QByteArrayList({"q.jpg"})
            << QStringList({"orvandel: 'ROOT/c1'$'\\205': folder not walked: its name holds a "
                            "control character"});
        // Mode 0 denies listing to the terminal run, which has no override. The terminal names the
        // folder with the system's reason.
        QTest::newRow("unreadable_folder_named")
            << QByteArrayList({"q.jpg", "locked/p.jpg"}) << "locked" << QByteArray()
            << QByteArrayList({"q.jpg"})
            << QStringList({"orvandel: ROOT/locked: folder not walked: Permission denied"});
        // Its names can be read, but none of its files opened.
        QTest::newRow("folder_that_may_be_read_but_not_searched_named")
            << QByteArrayList({"q.jpg", "locked/p.jpg", "locked/in/r.jpg"}) << "read_only"
            << QByteArray() << QByteArrayList({"q.jpg"})
            << QStringList({"orvandel: ROOT/locked: folder not walked: Permission denied"});
        // A hidden folder is left out without any report line, and the exit code stays 0.
        QTest::newRow("hidden_folder_left_out_silently")
            << QByteArrayList({"q.jpg", ".cache/p.jpg"}) << QString() << QByteArray()
            << QByteArrayList({"q.jpg"}) << QStringList();
    }

    void walk_reaches_every_folder_once_and_names_what_it_leaves_out() {
        QFETCH(QByteArrayList, files);
        QFETCH(QString, setup);
        QFETCH(QByteArray, chosen);
        QFETCH(QByteArrayList, taken);
        QFETCH(QStringList, reports);
        // The tree is built from encoded bytes so that names that are not UTF-8 reach the disk
        // exactly.
        const QByteArray root = platform::EncodeFileName(root_);
        MakeJpegTree(root, files);
        if (setup == QStringLiteral("link")) {
            // The link goes inside C, which MakeJpegTree already made for C/p.jpg.
            QVERIFY(::symlink(root.constData(), (root + "/C/link").constData()) == 0);
        } else if (setup == QStringLiteral("two_links")) {
            QVERIFY(::symlink(root.constData(), (root + "/C/link").constData()) == 0);
            QVERIFY(::mkdir((root + "/X").constData(), 0755) == 0);
            QVERIFY(::symlink((root + "/C").constData(), (root + "/X/lc").constData()) == 0);
        } else if (setup == QStringLiteral("bind")) {
            QVERIFY(::mkdir((root + "/C/bind").constData(), 0755) == 0);
            // Without the privilege to make a new mount namespace, the row is skipped rather than
            // failed.
            if (!BindMountAt(root, root + "/C/bind")) {
                QSKIP("no bind mount can be made here");
            }
        } else if (setup == QStringLiteral("locked")) {
            QVERIFY(::chmod((root + "/locked").constData(), 0) == 0);
        } else if (setup == QStringLiteral("read_only")) {
            // Mode 0644 keeps read but drops search, so the folder's names can be listed but
            // nothing inside can be opened.
            QVERIFY(::chmod((root + "/locked").constData(), 0644) == 0);
        }
        // Runs however the test leaves. It detaches the bind (which fails without effect where
        // none was made), gives locked back its modes so it can be emptied, and removes the tree
        // by its bytes.
        const auto cleanup = qScopeGuard([&] {
            ::umount2((root + "/C/bind").constData(), MNT_DETACH);
            ::chmod((root + "/locked").constData(), 0755);
            // Names that are not UTF-8 are more than QTemporaryDir can remove.
            RemoveTree(root);
        });
        // The start is the decoded path, as a dialog would return it. The expected items are that
        // start plus each decoded file, in the order listed in taken.
        const QString start =
            platform::DecodeFileName(chosen.isEmpty() ? root : root + '/' + chosen);
        QStringList expected;
        for (const QByteArray& file : taken) {
            expected << start + QLatin1Char('/') + platform::DecodeFileName(file);
        }

        WindowHarness h;
        app::Form1& w = h.load();
        // The scripted dialog answers the folder question with the start.
        h.dialogs.folderResults << start;
        {
            // Only the click runs without the override, so the window is refused the locked folder
            // just as the terminal is. The guard's scope ends before the terminal run.
            const WithoutPermissionOverride locksHold;
            w.PushButton4_Click();
        }
        QCOMPARE(testing::ListItems(w), expected);
        QVERIFY(h.dialogs.shown.isEmpty());

        // The terminal loses its capabilities only for the rows that lock a folder.
        const Outcome run =
            RunTerminal({QStringLiteral("--convert"), start},
                        setup == QStringLiteral("locked") || setup == QStringLiteral("read_only"));
        // The last stderr line is the summary. The lines before it are the reports, compared after
        // ROOT is replaced by the test folder.
        QStringList lines = QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), run.err.constData());
        const QString summary = lines.takeLast();
        QCOMPARE(lines, reports.replaceInStrings(QStringLiteral("ROOT"), root_));
        // One failure is counted per reported folder. The time after "in" is not compared.
        QVERIFY2(summary.startsWith(QStringLiteral("converted %1, skipped 0, failed %2 in ")
                                        .arg(taken.size())
                                        .arg(reports.size())),
                 qPrintable(summary));
        // Any report makes the exit code 1.
        QCOMPARE(run.exitCode, reports.isEmpty() ? 0 : 1);
        // Each taken JPEG gets a TIFF beside it, named as the JPEG with the four bytes of .jpg
        // replaced by .tiff.
        for (const QString& jpeg : expected) {
            const QByteArray tiff =
                platform::EncodeFileName(jpeg.chopped(4) + QStringLiteral(".tiff"));
            QVERIFY2(::access(tiff.constData(), F_OK) == 0, tiff.constData());
        }
    }

    // A folder of thousands of files is listed between event points, and
    // ends at the first one after the window has closed, rather than after
    // the whole listing (a folder of a million files takes seconds).
    void one_large_folder_is_listed_between_event_points() {
        constexpr int kFiles = 3000;
        for (int i = 0; i < kFiles; ++i) {
            QFile file(root_ + QStringLiteral("/IMG_%1.jpg").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A stop callback that never stops counts how often the listing asks.
        int asked = 0;
        QCOMPARE(folders::FilesAddAllTakesUnder(root_, dialogs_, nullptr,
                                                [&] {
                                                    ++asked;
                                                    return false;
                                                })
                     .size(),
                 kFiles);
        // Every few hundred names while they are read, ordered and taken.
        QVERIFY2(asked > 3 * kFiles / 256, qPrintable(QString::number(asked)));
        // The second run stops at the first ask after half as many. It returns nothing, and the
        // count shows it asked exactly once past stopAt, so it ended at the first true answer.
        const int stopAt = asked / 2;
        int askedUntilStop = 0;
        QCOMPARE(folders::FilesAddAllTakesUnder(root_, dialogs_, nullptr,
                                                [&] { return ++askedUntilStop > stopAt; }),
                 QStringList());
        QCOMPARE(askedUntilStop, stopAt + 1);
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void pseudo_file_systems_are_not_entered_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("pseudo");
        QTest::newRow("proc") << "/proc" << true;
        QTest::newRow("sys") << "/sys" << true;
        QTest::newRow("dev") << "/dev" << true;
        QTest::newRow("dev_pts") << "/dev/pts" << true;
        QTest::newRow("root") << "/" << false;
        QTest::newRow("temporary_folder") << "<temp>" << false;
    }

    void pseudo_file_systems_are_not_entered() {
        QFETCH(QString, folder);
        QFETCH(bool, pseudo);
        // The placeholder is replaced by the test folder, which exists only at run time.
        if (folder == QStringLiteral("<temp>")) {
            folder = root_;
        } else if (!QFileInfo(folder).isDir()) {
            QSKIP("this machine has no such folder");
        }
        QCOMPARE(platform::IsPseudoFileSystem(folder), pseudo);
        QStringList folders = {folder + QLatin1Char('/')};
        // Only pseudo folders are walked. Their start stays in the list, but nothing below it is
        // added.
        if (pseudo) {
            folders::GetSubDirectories2016(folders, true, dialogs_, nullptr);
            QCOMPARE(folders, QStringList({folder + QLatin1Char('/')}));
        }
    }

    void listing_that_breaks_off_keeps_what_it_read_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("startKept");
        // An input/output error keeps the start along with what was read. A denial partway through
        // takes the start out as well.
        QTest::newRow("input_output_error") << EIO << true;
        QTest::newRow("access_denied_partway") << EACCES << false;
    }

    void listing_that_breaks_off_keeps_what_it_read() {
        QFETCH(int, error);
        QFETCH(bool, startKept);
        // Six folders and six files, so the three names read before the failure can be any mix of
        // the two.
        MakeTree(root_, {"s1/", "s2/", "s3/", "s4/", "s5/", "s6/", "f1.jpg", "f2.jpg", "f3.jpg",
                         "f4.jpg", "f5.jpg", "f6.jpg"});
        QStringList folders = {root_ + QLatin1Char('/')};
        folders::FileNameArray files({});
        {
            const ListingBreaksAfter broken(3, error);
            folders::GetSubDirectories2016(folders, false, dialogs_, nullptr);
        }
        {
            const ListingBreaksAfter broken(3, error);
            // Each listing gets a fresh guard, because the count runs down as names are read.
            files = folders::ListFilesInFolder(root_, QStringLiteral("*.jpg"));
        }
        // Three entries were read before the failure, folders and files mixed
        // as the disk keeps them: every folder among them stays, and so does
        // every file.
        const QStringList walked = Relative(root_, folders);
        QCOMPARE(walked.contains(QStringLiteral("R/")), startKept);
        // Apart from the start, at most three folders can appear, since only three names were
        // read.
        QVERIFY2(walked.size() - (startKept ? 1 : 0) <= 3, qPrintable(walked.join(u',')));
        QVERIFY(files.upperBound() <= 3);
        // Together the two listings read the same first three entries.
        int foldersRead = 0;
        int filesRead = 0;
        {
            const ListingBreaksAfter broken(3, error);
            foldersRead = static_cast<int>(platform::ListSubFolders(root_).names.size());
        }
        {
            const ListingBreaksAfter broken(3, error);
            filesRead = static_cast<int>(
                platform::ListMatchingFiles(root_, QStringLiteral("*")).names.size());
        }
        // The two platform listings, each broken after the same three names, together return
        // exactly three. Each of those names is either a folder or a file matching *.
        QCOMPARE(foldersRead + filesRead, 3);
        // The walk added exactly the folders the folder listing read, and the file listing kept
        // exactly the files.
        QCOMPARE(walked.size() - (startKept ? 1 : 0), foldersRead);
        QCOMPARE(files.upperBound(), filesRead);
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void closing_the_window_ends_add_all() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        // 40 folders, each with a nested folder, give the walk enough event points to be closed
        // partway through.
        MakeWideTree(root_, 40);
        h.dialogs.folderResults << root_;
        // The walk's first chance to let events through closes the window.
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        w.PushButton4_Click();
        QVERIFY(w.Unloaded);
        QCOMPARE(testing::ListItems(w), QStringList());
    }

    // The terminal's walk, which has no window, ends as soon as its caller
    // asks (Ctrl-C there) rather than after the whole tree.
    void stop_ends_the_walk_at_once() {
        MakeWideTree(root_, 40);
        QStringList walked = {root_ + QLatin1Char('/')};
        int asked = 0;
        // The callback answers false at the first ask and true at the second. The walk ends there
        // with only the start, having asked twice.
        folders::GetSubDirectories2016(walked, true, dialogs_, nullptr,
                                       [&] { return ++asked > 1; });
        QCOMPARE(walked, QStringList({root_ + QLatin1Char('/')}));
        QCOMPARE(asked, 2);
        // Without a callback the same tree yields files. With one that answers true at once, it
        // yields none.
        QVERIFY(!folders::FilesAddAllTakesUnder(root_, dialogs_, nullptr).isEmpty());
        QCOMPARE(folders::FilesAddAllTakesUnder(root_, dialogs_, nullptr, [] { return true; }),
                 QStringList());
        QVERIFY(dialogs_.shown.isEmpty());
    }

    // What the walk did not expect (here memory running out at its first
    // event point): the terminal hears the error's parts, the window sees
    // the report box, and the walk goes on with the folders it has.
    void walk_hands_an_unexpected_failure_to_its_reports_data() {
        QTest::addColumn<bool>("asData");
        QTest::newRow("terminal_hears_number_and_reason") << true;
        QTest::newRow("window_shows_the_report_box") << false;
    }

    void walk_hands_an_unexpected_failure_to_its_reports() {
        QFETCH(bool, asData);
        MakeJpegTree(platform::EncodeFileName(root_), {"q.jpg", "A/p.jpg"});
        bool failed = false;
        // Throws bad_alloc at the first ask only, and after that never stops the walk.
        const auto failOnce = [&failed] {
            if (!failed) {
                failed = true;
                throw std::bad_alloc();
            }
            return false;
        };
        RecordedReports reports;
        testing::ScriptedDialogs dialogs;
        // One overload hands failures to an ErrorReports. The other hands them to the scripted
        // dialogs.
        const QStringList files =
            asData ? folders::FilesAddAllTakesUnder(root_, reports, failOnce)
                   : folders::FilesAddAllTakesUnder(root_, dialogs, nullptr, failOnce);
        // Only the start folder's q.jpg is taken. A's file is lost to the failure, and the call
        // still returns normally.
        QCOMPARE(Relative(root_, files), QStringList({"R/q.jpg"}));
        const QString tag = QStringLiteral("FilesAddAllTakesUnder");
        if (asData) {
            // The report's parts as RecordedReports joins them, with the number and line as the
            // walk reports them. No dialog appears in this row.
            QCOMPARE(reports.seen, QStringList({"7|Out of memory|FilesAddAllTakesUnder|116"}));
            QVERIFY(dialogs.shown.isEmpty());
        } else {
            // Exactly one box appears, its text built by the same function with the same
            // description, tag and line.
            QCOMPARE(dialogs.shown.size(), 1);
            QCOMPARE(dialogs.shown.first().title, app::kErrorReportTitle);
            QCOMPARE(dialogs.shown.first().text,
                     app::BuildErrorReport(QStringLiteral("Out of memory"), tag, 116));
        }
    }

    void closing_the_window_during_a_walk_ends_the_event_loop() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        MakeWideTree(root_, 40);
        // As the program hands over the paths of its command line: from the
        // running event loop, which the close must end.
        QTimer::singleShot(0, &w, [&] { w.AddDroppedPaths({root_}); });
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        // Should the loop not end, this ends it with a failure instead of a hang.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(60000);
        // exec returns 0 only when closing the window ended the loop. The watchdog's exit(1) would
        // make this comparison fail.
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(testing::ListItems(w), QStringList());
    }

    void every_name_linux_allows_is_kept_byte_for_byte_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("deep");  // the source's path close to PATH_MAX
        const QByteArray latin1 = "caf\xe9.jpg";
        QTest::newRow("latin1_name_by_add_all") << "add_all" << latin1 << false;
        QTest::newRow("latin1_name_by_drop_of_the_file") << "drop_file" << latin1 << false;
        QTest::newRow("latin1_name_by_drop_of_its_folder") << "drop_folder" << latin1 << false;
        // A long name ending in bytes that are not UTF-8. Its TIFF name is one byte longer.
        QTest::newRow("name_of_250_bytes")
            << "add_all" << QByteArray(242, 'n') + "\xe9\xff.jpg" << false;
        QTest::newRow("path_close_to_path_max") << "drop_folder" << latin1 << true;
    }

    void every_name_linux_allows_is_kept_byte_for_byte() {
        QFETCH(QString, way);
        QFETCH(QByteArray, name);
        QFETCH(bool, deep);
        WindowHarness h;
        app::Form1& w = h.load();
        QByteArray folder = platform::EncodeFileName(root_);
        // Folders of up to 200 bytes, down to where the TIFF's path is one
        // byte short of PATH_MAX.
        const qsizetype deepest = PATH_MAX - 1 - (4 + 1 + name.size() + 1);
        // Each step adds up to 200 d bytes. The last step adds just enough to reach deepest, so
        // the folder ends exactly there.
        while (deep && folder.size() + 1 < deepest) {
            folder += '/' + QByteArray(std::min<qsizetype>(200, deepest - folder.size() - 1), 'd');
            QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        }
        folder += "/sub";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QByteArray source = folder + '/' + name;
        const QByteArray target = source.chopped(4) + ".tiff";
        // For deep rows the TIFF path is exactly PATH_MAX - 1 bytes, the longest a path can be
        // with its null.
        QVERIFY(!deep || target.size() == PATH_MAX - 1);
        // The files are listed before sub, so sub is empty when its turn comes.
        const RemovedAtEnd cleanup({target, source, folder});
        testing::JpegSpec spec;
        QVERIFY(WriteBytesFile(source, testing::MakeJpeg(spec)));

        if (way == QStringLiteral("add_all")) {
            h.dialogs.folderResults << platform::DecodeFileName(folder);
            w.PushButton4_Click();
        } else {
            const QByteArray dropped = way == QStringLiteral("drop_file") ? source : folder;
            // What a file manager hands over: the path's bytes, escaped.
            QMimeData data;
            // With '/' excluded, every other byte outside the unreserved set is percent-escaped,
            // including the bytes that are not UTF-8.
            data.setData(QStringLiteral("text/uri-list"),
                         "file://" + dropped.toPercentEncoding("/") + "\r\n");
            // The drag-over must accept the data before the drop is handed over.
            QVERIFY(w.ListView1_OLEDragOver(data));
            w.ListView1_OLEDragDrop(data);
        }
        QCOMPARE(w.ListView1->itemCount(), 1);
        // The one item, read back by index 1, must encode to exactly the source's bytes.
        QCOMPARE(platform::EncodeFileName(w.ListView1->itemText(1)), source);
        const QModelIndex row =
            qobject_cast<QAbstractItemView*>(w.ListView1->widget())->model()->index(0, 0);
        // The shown text has replacement marks where the name's bytes are not UTF-8, while the
        // stored path keeps those bytes.
        QVERIFY(row.data().toString().endsWith(QStringLiteral("\ufffd.jpg")));

        w.Option2.setChecked(true);
        w.PushButton2_Click();
        // The only message after the conversion must be Done.
        QVERIFY2(h.messageTexts() == QStringList({QStringLiteral("Done.")}),
                 qPrintable(h.messageTexts().join(QLatin1Char('\n'))));
        // The folder then holds exactly the JPEG and its TIFF, compared by bytes, so no renamed
        // copy was written alongside.
        QCOMPARE(NamesIn(folder), std::set<QByteArray>({name, target.mid(folder.size() + 1)}));
        const QByteArray tiff = ReadBytesFile(target);
        // The TIFF must decode to the JPEG's dimensions.
        const engine::Picture written =
            engine::DecodeTiff({reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                                static_cast<std::size_t>(tiff.size())});
        QCOMPARE(written.width, spec.width);
        QCOMPARE(written.height, spec.height);
    }

    void names_from_the_qt_dialog_find_their_bytes() {
        const QByteArray folder = platform::EncodeFileName(root_) + "/f\xf6to";
        const QByteArray only = folder + "/caf\xe9.jpg";
        // The twins differ in a single byte that is not UTF-8, so QFile decodes both to the same
        // text.
        const QByteArray twinA = folder + "/n\xe9.jpg";
        const QByteArray twinB = folder + "/n\xe8.jpg";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const RemovedAtEnd cleanup({only, twinA, twinB, folder});
        for (const QByteArray& file : {only, twinA, twinB}) {
            QVERIFY(WriteBytesFile(file, "x"));
        }
        // What Qt's dialog gives for these files, decoded the way it decodes.
        QCOMPARE(platform::PathFromQtDialog(QFile::decodeName(only)),
                 platform::DecodeFileName(only));
        QCOMPARE(platform::PathFromQtDialog(QFile::decodeName(folder)),
                 platform::DecodeFileName(folder));
        // Text that could come from either twin is given back unchanged. A name whose decoding is
        // unique maps to its exact bytes.
        QCOMPARE(platform::PathFromQtDialog(QFile::decodeName(twinA)), QFile::decodeName(twinA));
        QCOMPARE(platform::PathFromQtDialog(root_), root_);
    }

    void unsafe_characters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("unsafe");
        QTest::newRow("plain") << "Holiday 2019" << false;
        QTest::newRow("latin_and_cjk") << QStringLiteral("Fotos ä 写真") << false;
        QTest::newRow("tab") << "a\tb" << true;
        QTest::newRow("delete") << QStringLiteral("a\u007f") << true;
        QTest::newRow("c1_control") << QStringLiteral("a\u009f") << true;
        // The no-break space, the first code after the C1 range, is accepted.
        QTest::newRow("nbsp_first_accepted") << QStringLiteral("a\u00a0") << false;
        QTest::newRow("question_mark") << "why?" << true;
        QTest::newRow("replacement_mark_is_a_character_like_any")
            << QStringLiteral("x\ufffd") << false;
        // A byte that is not UTF-8 has the code a single-byte code page gives it.
        QTest::newRow("latin1_byte_kept_from_invalid_utf8")
            << QStringLiteral("caf") + QChar(0xDCE9) << false;
        // The held bytes follow the same limits: 0xA0 is accepted like the no-break space, while
        // 0x80 and 0x9F are refused like C1 controls.
        QTest::newRow("nbsp_byte_first_accepted") << QStringLiteral("x") + QChar(0xDCA0) << false;
        QTest::newRow("c1_byte_kept_from_invalid_utf8")
            << QStringLiteral("x") + QChar(0xDC9F) << true;
        QTest::newRow("c1_byte_0x80") << QStringLiteral("x") + QChar(0xDC80) << true;
        // A pair for a character beyond the basic plane is no kept byte.
        QTest::newRow("linear_b_ideogram") << QStringLiteral("\U00010085") << false;
    }

    void unsafe_characters() {
        QFETCH(QString, name);
        QFETCH(bool, unsafe);
        QCOMPARE(folders::HasUnsafeChar(name), unsafe);
    }

    void listing_files_by_pattern() {
        // The folder named sub.jpg and, below, the pipe named pipe.jpg are not regular files, so
        // the listing leaves them out.
        MakeTree(root_, {"a10.jpg", "A2.JPG", "b.jpeg", "c.png", "noext", "sub.jpg/"});
        QVERIFY(::mkfifo(QFile::encodeName(root_ + QStringLiteral("/pipe.jpg")).constData(),
                         0600) == 0);
        folders::FileNameArray jpg =
            folders::ListFilesInFolder(root_ + QLatin1Char('/'), QStringLiteral("*.jpg"));
        // A non-empty result is indexed from 1. Matching ignores case, and A2.JPG sorts before
        // a10.jpg by number value.
        QCOMPARE(jpg.lowerBound(), 1);
        QCOMPARE(jpg.upperBound(), 2);
        QCOMPARE(jpg.at(1), QStringLiteral("A2.JPG"));
        QCOMPARE(jpg.at(2), QStringLiteral("a10.jpg"));
        // *.* gives five: the four dotted regular files plus noext, so it also matches a name
        // without a dot.
        QCOMPARE(folders::ListFilesInFolder(root_, QStringLiteral("*.*")).upperBound(), 5);
        const folders::FileNameArray none =
            folders::ListFilesInFolder(root_, QStringLiteral("*.gif"));
        // An empty result is a single empty element at index 0.
        QCOMPARE(none.lowerBound(), 0);
        QCOMPARE(none.upperBound(), 0);
        QCOMPARE(none.at(0), QString());
        // True only for a regular file. A pipe, a folder or a missing path gives false.
        QVERIFY(!folders::IsExistingFile(root_ + QStringLiteral("/pipe.jpg")));
        QVERIFY(!folders::IsExistingFile(root_ + QStringLiteral("/sub.jpg")));
        QVERIFY(!folders::IsExistingFile(root_ + QStringLiteral("/missing.jpg")));
        QVERIFY(folders::IsExistingFile(root_ + QStringLiteral("/b.jpeg")));
    }

    void add_all_takes_the_jpg_files_of_the_tree() {
        WindowHarness h;
        app::Form1& w = h.load();
        MakeTree(root_, {"a.JPG", "b.jpg", "c.jpeg", "d.png", "~e.jpg", ".f.jpg", ".g.jpg",
                         "sub/z.jpg", "sub/.thumbs/t.jpg", ".hidden/h.jpg"});
        MakeReadOnly(root_ + QStringLiteral("/.g.jpg"));
        // A Unix socket bound at sock.jpg puts a socket entry in the tree, which Add All must
        // leave out.
        const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(root_ + QStringLiteral("/sock.jpg"));
        std::memcpy(address.sun_path, socketPath.constData(),
                    static_cast<std::size_t>(socketPath.size()));
        QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        // LastFolder seeds where the folder dialog opens.
        h.store().write(QStringLiteral("LastFolder"), QStringLiteral("/remembered"));
        // Three dialog answers: the test folder twice, then an empty string, which the third click
        // handles as a cancel.
        h.dialogs.folderResults << root_ << root_ << QString();
        // Records the pointer shape each time rows are inserted, so the test can check the busy
        // pointer shows while items arrive.
        QList<int> pointers;
        connect(qobject_cast<QAbstractItemView*>(w.ListView1->widget())->model(),
                &QAbstractItemModel::rowsInserted, this, [&] { pointers << w.MousePointer(); });

        QTest::mouseClick(&w.PushButton4, Qt::LeftButton);
        // Taken are the read-only hidden .g.jpg, a.JPG (matched regardless of case), b.jpg and
        // sub/z.jpg. c.jpeg, d.png, ~e.jpg, .f.jpg, the socket and everything under the dot
        // folders are left out.
        const QStringList once = {"R/.g.jpg", "R/a.JPG", "R/b.jpg", "R/sub/z.jpg"};
        QCOMPARE(Items(w, root_), once);
        // The terminal's walk takes the same files in the same order.
        QCOMPARE(Relative(root_, folders::FilesAddAllTakesUnder(root_, h.dialogs, nullptr)), once);
        // The first dialog asked with the prompt and the remembered folder.
        QCOMPARE(
            h.dialogs.folderRequests.first(),
            std::make_pair(QStringLiteral("Please select folder:"), QStringLiteral("/remembered")));
        // The chosen folder is stored back as LastFolder.
        QCOMPARE(h.store().read(QStringLiteral("LastFolder"), {}), root_);
        QVERIFY(!pointers.isEmpty());
        QVERIFY(std::all_of(pointers.begin(), pointers.end(),
                            [](int p) { return p == app::kBusyPointer; }));
        QCOMPARE(w.MousePointer(), app::kDefaultPointer);

        w.PushButton4_Click();  // the same folder again lists everything again
        QCOMPARE(Items(w, root_), once + once);
        // The second dialog opens at the folder the first one stored.
        QCOMPARE(h.dialogs.folderRequests.last().second, root_);

        w.PushButton4_Click();  // cancelled
        // A cancel adds nothing and leaves LastFolder as it was.
        QCOMPARE(Items(w, root_), once + once);
        QCOMPARE(h.store().read(QStringLiteral("LastFolder"), {}), root_);
        QVERIFY(h.dialogs.shown.isEmpty());
        ::close(socketFd);
    }

    // Where the listing gives no entry's type, each entry is asked about
    // instead: links, hidden files and folders come out as where it does.
    void every_kind_of_entry_is_told_apart_data() {
        QTest::addColumn<bool>("typesWithheld");
        QTest::newRow("types_from_the_listing") << false;
        QTest::newRow("file_system_that_gives_no_types") << true;
    }

    void every_kind_of_entry_is_told_apart() {
        QFETCH(bool, typesWithheld);
        MakeTree(root_, {"a.jpg", ".w.jpg", ".r.jpg", "d.jpg/in.jpg", "sub/x.jpg", ".dot/h.jpg"});
        MakeReadOnly(root_ + QStringLiteral("/.r.jpg"));
        QVERIFY(::mkfifo(QFile::encodeName(root_ + QStringLiteral("/p.jpg")).constData(), 0600) ==
                0);
        // l.jpg and .h.jpg link to a.jpg, gone.jpg leads nowhere, and zlink leads to sub.
        for (const auto& [name, target] : {std::pair{"l.jpg", "a.jpg"},
                                           {".h.jpg", "a.jpg"},
                                           {"gone.jpg", "missing.jpg"},
                                           {"zlink", "sub"}}) {
            QVERIFY(QFile::link(root_ + QLatin1Char('/') + QString::fromLatin1(target),
                                root_ + QLatin1Char('/') + QString::fromLatin1(name)));
        }
        // Armed for the rest of the slot. In the withheld row every entry arrives as DT_UNKNOWN,
        // so each entry's kind must come from asking the file system.
        const ListingWithholdsTypes withheld(typesWithheld);
        // Only real folders appear, d.jpg/ included despite its name. zlink adds nothing because
        // sub is reached under its own name, and .dot is hidden.
        QCOMPARE(Walk(root_, dialogs_), QStringList({"R/", "R/d.jpg/", "R/sub/"}));
        // A hidden link is no hidden file of its own (34), a hidden read-only
        // file neither; a link that leads nowhere and a pipe are no files.
        QCOMPARE(Relative(root_, folders::FilesAddAllTakesUnder(root_, dialogs_, nullptr)),
                 QStringList({"R/.h.jpg", "R/.r.jpg", "R/a.jpg", "R/l.jpg", "R/d.jpg/in.jpg",
                              "R/sub/x.jpg"}));
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void dropping_files_and_folders() {
        WindowHarness h;
        app::Form1& w = h.load();
        MakeTree(root_, {"notes.txt", "one/b.jpg", "one/a.JPG", "one/~tmp.jpg", "one/.dot.jpg",
                         "one/read.me", "one/deeper/c.jpg", "two/z.png", "one/.cache/x.jpg"});
        QMimeData files;
        // The two local files and folders, a web URL, a file URL with an encoded null byte, and
        // notes.txt a second time.
        files.setUrls({QUrl::fromLocalFile(root_ + QStringLiteral("/notes.txt")),
                       QUrl::fromLocalFile(root_ + QStringLiteral("/one/")),
                       QUrl::fromLocalFile(root_ + QStringLiteral("/two")),
                       QUrl(QStringLiteral("https://example.org/a.jpg")),
                       QUrl::fromEncoded("file://" + QFile::encodeName(root_) + "/one%00/x.jpg"),
                       QUrl::fromLocalFile(root_ + QStringLiteral("/notes.txt"))});
        QVERIFY(w.ListView1_OLEDragOver(files));
        w.ListView1_OLEDragDrop(files);
        // A dropped file is taken whatever its type, once per drop. A dropped folder gives its
        // tree's files of every type except dot and tilde names, in walk order. The web URL and
        // the null-byte URL add nothing.
        QCOMPARE(Items(w, root_),
                 QStringList({"R/notes.txt", "R/one/a.JPG", "R/one/b.jpg", "R/one/read.me",
                              "R/one/deeper/c.jpg", "R/two/z.png", "R/notes.txt"}));
        QCOMPARE(w.MousePointer(), app::kDefaultPointer);

        QMimeData text;
        text.setText(root_ + QStringLiteral("/notes.txt"));
        QMimeData link;
        link.setUrls({QUrl(QStringLiteral("https://example.org/photo.jpg"))});
        // Plain text, a link that is only a web URL, and a file URL with an encoded null byte are
        // all refused at drag-over.
        QVERIFY(!w.ListView1_OLEDragOver(text));
        QVERIFY(!w.ListView1_OLEDragOver(link));
        QMimeData nul;
        nul.setUrls({QUrl::fromEncoded("file://" + QFile::encodeName(root_) + "/notes.txt%00")});
        QVERIFY(!w.ListView1_OLEDragOver(nul));
    }

    void dropped_data_reaches_the_list_control() {
        WindowHarness h;
        app::Form1& w = h.load();
        MakeTree(root_, {"p.jpg"});
        QWidget* view = qobject_cast<QAbstractItemView*>(w.ListView1->widget())->viewport();
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(root_ + QStringLiteral("/p.jpg"))});
        // Sends real drag events to the view's viewport. A file URL is accepted on enter and added
        // on drop.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &drop);
        QCOMPARE(Items(w, root_), QStringList({"R/p.jpg"}));

        QMimeData text;
        text.setText(QStringLiteral("just words"));
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                                Qt::NoModifier);
        // Plain text is refused as soon as the drag enters.
        QCoreApplication::sendEvent(view, &refused);
        QVERIFY(!refused.isAccepted());
    }

private:
    // Replaced in each init. Holds the current tree until the next init or the end of the run.
    std::unique_ptr<QTemporaryDir> dir_;
    QString root_;
    // One scripted dialogs object for the direct walk calls, kept for the whole run. Its shown
    // list therefore gathers across slots, and each isEmpty check covers every earlier slot as
    // well.
    testing::ScriptedDialogs dialogs_;
};

// Creates the QApplication that the window tests need and runs every private slot in turn.
QTEST_MAIN(FoldersTest)
#include "test_folders.moc"
