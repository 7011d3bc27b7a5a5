// `orvandel --convert` end to end: the real program in temporary folders, with
// no display and a home of its own.
#include "cli/command_line.h"
#include "cli/outputs_of_run.h"
#include "engine/tiff_bytes.h"
#include "engine/tiff_decoder.h"
#include "engine/tiff_encoder.h"
#include "engine/tiff_io.h"
#include "platform/file_descriptor.h"
#include "support/jpeg_fixtures.h"
#include "support/open_counter.h"
#include "support/scratch_ext4.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <numeric>
#include <optional>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const QString kProgram = QStringLiteral(ORVANDEL_BINARY);

// Each TIFF, relative to the test's folder, and the JPEG (relative to the tree)
// whose pixels it holds.
using TiffSources = QMap<QString, QString>;

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A picture of its own size for each name, so that files cannot be mixed up.
QByteArray Photo(int width, int height = 24) {
    testing::JpegSpec spec;
    spec.width = width;
    spec.height = height;
    return testing::MakeJpeg(spec);
}

bool PixelsEqual(const QString& tiffPath, const QByteArray& jpeg) {
    const QByteArray tiff = testing::ReadFile(tiffPath);
    if (tiff.isEmpty()) {
        return false;
    }
    const auto picture =
        engine::DecodeTiff({reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                            static_cast<std::size_t>(tiff.size())});
    const testing::ReferenceDecode reference = testing::DecodeWithLibjpeg(jpeg);
    return picture.width == reference.width && picture.height == reference.height &&
           std::equal(picture.pixels.begin(), picture.pixels.end(), reference.pixels.begin(),
                      reference.pixels.end());
}

// Every entry below the folder, hidden ones included, relative to it.
QStringList EntriesBelow(const QString& folder) {
    // Entries come back sorted, case-sensitively by UTF-16 code unit, so tests compare them with
    // literal lists written in that order, such as ".g.tiff" before "a.tiff". Folders are listed
    // as well as files, so a run that leaves a new empty folder changes the result.
    QStringList entries;
    // Hidden and System widen the walk past a plain listing. Dot files such as ".g.tiff" appear,
    // and the no-clobber slot expects its dangling link at a.tiff to be listed here.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // mid(folder.size() + 1) strips the folder and its slash: with folder "/t/out",
        // "/t/out/sub/a.tiff" becomes "sub/a.tiff". The folder must be given without a trailing
        // slash, or the first letter of every entry would be cut.
        entries << it.next().mid(folder.size() + 1);
    }
    entries.sort();
    return entries;
}

// An 8 x 8 grey TIFF whose directory comes before its one strip, as some
// writers place it, cut short inside that strip: libtiff opens it, but the
// strip runs past the end of the file.
QByteArray TiffCutInsideItsStrip() {
    // The eight header bytes point the first directory at offset 8, directly after them, so the
    // directory is written before the strip. put16 writes the low byte first, the little-endian
    // order of this header.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const auto put16 = [&](int value) {
        tiff.append(static_cast<char>(value & 0xFF)).append(static_cast<char>(value >> 8));
    };
    const auto put32 = [&](int value) {
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    // Each row is a tag, its type and its one value. The strip offset 122 is the first byte after
    // the directory: 8 header bytes, 2 for the count, 9 entries of 12 bytes (108) and 4 for the
    // next-directory offset. The byte count 64 is 8 × 8 one-byte samples, so the strip claims
    // bytes 122 to 185.
    const int entries[][3] = {
        {256, engine::kTypeShort, 8}, {257, engine::kTypeShort, 8}, {258, engine::kTypeShort, 8},
        {259, engine::kTypeShort, 1}, {262, engine::kTypeShort, 1}, {273, engine::kTypeLong, 122},
        {277, engine::kTypeShort, 1}, {278, engine::kTypeShort, 8}, {279, engine::kTypeLong, 64}};
    put16(static_cast<int>(std::size(entries)));
    for (const auto& entry : entries) {
        put16(entry[0]);
        put16(entry[1]);
        put32(1);
        // Every value field is four bytes: a SHORT takes two and is padded with two zero bytes,
        // while a LONG takes all four. That fixes each entry at 2 + 2 + 4 + 4 = 12 bytes, the size
        // the offset 122 assumes.
        entry[1] == engine::kTypeShort ? (put16(entry[2]), put16(0)) : put32(entry[2]);
    }
    // A next-directory offset of 0 ends the chain after this one directory and brings the file to
    // exactly 122 bytes.
    put32(0);
    // With 32 strip bytes appended, the file ends at byte 154 while its strip claims to run to
    // byte 186. The directory reads whole, but the strip data is cut short.
    return tiff + QByteArray(32, '\x80');  // half of the strip's 64 bytes
}

// How far the process has read the file it holds open at that path.
std::optional<qint64> ReadPositionOf(pid_t process, const QByteArray& path) {
    // Linux shows each open descriptor of a process as a symbolic link in /proc/PID/fd, with its
    // offset in /proc/PID/fdinfo. The first descriptor whose link leads to path decides the
    // answer. nullopt comes back when the process has gone, holds no descriptor on that file, or
    // its fdinfo cannot be opened, so callers poll until a number appears.
    const QByteArray folder = "/proc/" + QByteArray::number(process);
    QDir descriptors(QString::fromLatin1(folder + "/fd"));
    for (const QString& fd : descriptors.entryList(QDir::Files | QDir::System)) {
        // The link target is compared as bytes after local 8-bit encoding, so the caller must pass
        // the same absolute spelling the kernel reports for the open file. A descriptor closed
        // between the listing and this read gives no target and is passed over.
        if (QFile::encodeName(QFile::symLinkTarget(descriptors.filePath(fd))) != path) {
            continue;
        }
        QFile info(QString::fromLatin1(folder + "/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        for (const QByteArray& line : info.readAll().split('\n')) {
            // fdinfo lines look like "pos:\t1234": mid(4) drops the label, trimmed drops the tab,
            // and toLongLong gives 1234. A descriptor whose fdinfo has no pos line falls through
            // to the next descriptor.
            if (line.startsWith("pos:")) {
                return line.mid(4).trimmed().toLongLong();
            }
        }
    }
    return std::nullopt;
}

// Strings as exec takes them: their bytes, and the pointers to them ending in
// a null pointer.
class ExecStrings {
public:
    // argv[0] is the program's own path, followed by each argument exactly as given in bytes, so a
    // name that is not UTF-8 passes through unchanged.
    static ExecStrings Command(const QString& program, const QByteArrayList& arguments) {
        std::vector<QByteArray> strings = {QFile::encodeName(program)};
        strings.insert(strings.end(), arguments.begin(), arguments.end());
        return ExecStrings(std::move(strings));
    }
    // Each entry comes as NAME=value from QProcessEnvironment and is converted with the local
    // 8-bit codec, the form posix_spawn's envp takes.
    static ExecStrings Environment(const QProcessEnvironment& environment) {
        std::vector<QByteArray> strings;
        for (const QString& entry : environment.toStringList()) {
            strings.push_back(entry.toLocal8Bit());
        }
        return ExecStrings(std::move(strings));
    }
    // Moving keeps the pointers valid, because the vectors hand over their storage, so the
    // QByteArrays and their buffers stay where pointers_ points. Copying is deleted because a
    // copy's pointers_ would still point into the original's strings.
    ExecStrings(ExecStrings&&) = default;
    ExecStrings(const ExecStrings&) = delete;
    ExecStrings& operator=(const ExecStrings&) = delete;

    // Valid only while this object lives, and ends in a null pointer. TerminalRun and SpawnedRun
    // keep both ExecStrings on the stack until posix_spawn has returned.
    char* const* data() const { return pointers_.data(); }

private:
    // The pointers are taken only once strings_ holds every string, and neither vector changes
    // afterwards. data() on a non-const QByteArray gives a writable buffer ending in a NUL byte,
    // which is what exec expects of each string.
    explicit ExecStrings(std::vector<QByteArray> strings) : strings_(std::move(strings)) {
        for (QByteArray& string : strings_) {
            pointers_.push_back(string.data());
        }
        // The null pointer ends the list for posix_spawn, as exec requires of both argv and envp.
        pointers_.push_back(nullptr);
    }

    std::vector<QByteArray> strings_;
    std::vector<char*> pointers_;
};

QStringList Lines(const QByteArray& text) {
    // SkipEmptyParts drops the empty piece after the final newline, so one line of output gives
    // one entry. Blank lines inside the text are dropped as well, so callers count only lines with
    // content.
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One picture of a combined document: its JPEG and what its page must state.
struct PageSource {
    QByteArray jpeg;
    QByteArray icc;
    // The photometric interpretation the page must declare, compared as a number with the libtiff
    // PHOTOMETRIC_ constant given here.
    std::uint16_t photometric = 0;
    float resolution = 0;  // both ways
    // The resolution unit the page must declare, in TIFF's numbering: 2 for inch and 3 for
    // centimetre, as ThreeKindsOfPage passes them.
    std::uint16_t unit = 0;
    // 0 means the page is not checked for an EXIF directory at all; PageDifference reads the
    // exposure only when this is non-zero.
    float exposure = 0;  // in its EXIF directory, when it has one
};

// Grey at 300 per inch, RGB at 150 per inch and CMYK at 200 per centimetre
// (from its EXIF, since JFIF holds no CMYK, whose EXIF directory also says
// 1/80 s), each with a profile of its own.
std::vector<PageSource> ThreeKindsOfPage() {
    // Pages come out as grey, RGB, CMYK, and slots that need another order rearrange the vector.
    // Each page keeps its own profile in PageSource::icc, and PageDifference compares it byte for
    // byte, so a page carrying another page's profile is caught.
    std::vector<PageSource> pages;
    testing::JpegSpec grey;
    grey.width = 40;
    grey.height = 30;
    grey.colour = testing::FixtureColour::Gray;
    grey.xDensity = grey.yDensity = 300;
    grey.icc = testing::IccProfile("GRAY", 300);
    // Aggregate initialisation follows the field order: jpeg, icc, photometric, resolution, unit.
    // exposure is left at 0, so the grey and RGB pages are not checked for an EXIF directory.
    pages.push_back({testing::MakeJpeg(grey), grey.icc, PHOTOMETRIC_MINISBLACK, 300, 2});
    testing::JpegSpec rgb;
    rgb.width = 56;
    rgb.height = 48;
    rgb.xDensity = rgb.yDensity = 150;
    rgb.icc = testing::IccProfile("RGB ", 700);
    pages.push_back({testing::MakeJpeg(rgb), rgb.icc, PHOTOMETRIC_RGB, 150, 2});
    testing::JpegSpec cmyk;
    cmyk.width = 24;
    cmyk.height = 64;
    cmyk.hSampling = cmyk.vSampling = 1;
    cmyk.colour = testing::FixtureColour::Cmyk;
    // Without JFIF the picture has no JFIF density, so the 200 per centimetre this page must state
    // can only come from the EXIF block built below.
    cmyk.jfif = false;
    cmyk.icc = testing::IccProfile("CMYK", 900);
    testing::ExifTree exif;
    // The first directory's entries give 200/1 in both directions as RATIONALs and 3 as a SHORT.
    // These match the resolution 200 and unit 3 recorded for this page at the push_back below.
    exif.first = {{282, 5, 1, testing::TiffNumbers({200, 1}, 4)},
                  {283, 5, 1, testing::TiffNumbers({200, 1}, 4)},
                  {296, 3, 1, testing::TiffNumbers({3}, 2)}};
    // The exposure sits in the EXIF sub-directory as the rational 1/80. PageDifference compares
    // the float libtiff reads back with 1.0F / 80.
    exif.exif = {{33434, 5, 1, testing::TiffNumbers({1, 80}, 4)}};
    cmyk.exif = testing::ExifBlock(exif);
    pages.push_back({testing::MakeJpeg(cmyk), cmyk.icc, PHOTOMETRIC_SEPARATED, 200, 3, 1.0F / 80});
    return pages;
}

// What differs between the page libtiff reads now and its source; empty
// when nothing does.
QString PageDifference(TIFF* tif, const PageSource& page) {
    // The checks run in a fixed order: size and channels, photometric, resolution, profile,
    // pixels, then exposure. The first difference found is returned as text for QVERIFY2 to print,
    // so later checks never run on a page already known to differ.
    const testing::ReferenceDecode reference = testing::DecodeWithLibjpeg(page.jpeg);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t channels = 0;
    std::uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // The Defaulted getters return libtiff's default when a tag is absent: one sample per pixel
    // here, and inches for the resolution unit below. A page that omits the tag is therefore still
    // compared with the expected value.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (static_cast<int>(width) != reference.width ||
        static_cast<int>(height) != reference.height || channels != reference.channels) {
        return QStringLiteral("size %1 x %2 x %3").arg(width).arg(height).arg(channels);
    }
    if (photometric != page.photometric) {
        return QStringLiteral("photometric %1").arg(photometric);
    }
    float x = 0;
    float y = 0;
    std::uint16_t unit = 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Exact float equality is intended: 300, 150 and 200 are whole numbers a float holds exactly,
    // so any rounding on the way would show as a difference.
    if (x != page.resolution || y != page.resolution || unit != page.unit) {
        return QStringLiteral("resolution %1 x %2 unit %3").arg(x).arg(y).arg(unit);
    }
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    // The short-circuit means icc, null when the tag is absent, is never read; the message then
    // reports a profile of 0 bytes.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) != 1 ||
        QByteArray(static_cast<const char*>(icc), static_cast<qsizetype>(iccSize)) != page.icc) {
        return QStringLiteral("ICC profile of %1 bytes").arg(iccSize);
    }
    std::vector<std::uint8_t> pixels(reference.pixels.size());
    std::size_t at = 0;
    // Strips are read in order into one buffer sized for the reference decode. Each read is capped
    // by the space left, and at counts the bytes actually read.
    for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip) {
        const tmsize_t got = TIFFReadEncodedStrip(tif, strip, pixels.data() + at,
                                                  static_cast<tmsize_t>(pixels.size() - at));
        if (got < 0) {
            return QStringLiteral("strip %1 unreadable").arg(strip);
        }
        at += static_cast<std::size_t>(got);
    }
    std::vector<std::uint8_t> expected = reference.pixels;
    if (reference.adobe) {
        for (auto& v : expected) {
            v = static_cast<std::uint8_t>(255 - v);  // Adobe's CMYK is stored inverted
        }
    }
    // at catches strips that together hold fewer bytes than the reference, whatever those bytes
    // are; the vector comparison then catches any byte that differs.
    if (at != expected.size() || pixels != expected) {
        return QStringLiteral("pixels");
    }
    toff_t exifAt = 0;
    float exposure = 0;
    // The EXIF check comes last because TIFFReadEXIFDirectory makes the EXIF directory current,
    // after which this page's own tags can no longer be read. DocumentDifference selects the next
    // page by number, so the switch does not carry over. If a step fails, exposure may still be 0,
    // and the message says so.
    if (page.exposure != 0 &&
        (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifAt) != 1 ||
         TIFFReadEXIFDirectory(tif, exifAt) != 1 ||
         TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure) != 1 || exposure != page.exposure)) {
        return QStringLiteral("exposure time %1").arg(exposure);
    }
    return {};
}

// What differs between the document and its pages, page by page; empty when
// nothing does.
QString DocumentDifference(const QString& path, const std::vector<PageSource>& pages) {
    // The open uses libtiff's "m" flag, which turns memory mapping off, so the document is read
    // with ordinary reads.
    const engine::TiffHandle tif(TIFFOpen(QFile::encodeName(path).constData(), "rm"));
    if (!tif) {
        return QStringLiteral("not a TIFF");
    }
    // The page count is compared first. A document with too few or too many pages reports how many
    // it has, instead of pairing pages that do not belong together.
    if (TIFFNumberOfDirectories(tif.get()) != pages.size()) {
        return QStringLiteral("%1 pages").arg(TIFFNumberOfDirectories(tif.get()));
    }
    for (std::size_t page = 0; page < pages.size(); ++page) {
        // Each page is selected by number before it is compared, which also moves away from any
        // EXIF directory the previous page's check made current.
        if (TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page)) != 1) {
            return QStringLiteral("page %1 unreadable").arg(page);
        }
        if (const QString difference = PageDifference(tif.get(), pages[page]);
            !difference.isEmpty()) {
            return QStringLiteral("page %1: ").arg(page) + difference;
        }
    }
    return {};
}

// What differs between the pixels of the TIFF's pages and those libjpeg
// decodes from the JPEGs, one a page; empty when nothing does.
QString PixelsDifference(const QString& path, const QList<QByteArray>& jpegs) {
    // Same walk as DocumentDifference but on pixels alone, for sample JPEGs whose profiles,
    // densities and colours are not known here. The JPEGs are given in page order.
    const engine::TiffHandle tif(TIFFOpen(QFile::encodeName(path).constData(), "rm"));
    if (!tif) {
        return QStringLiteral("not a TIFF");
    }
    if (TIFFNumberOfDirectories(tif.get()) != jpegs.size()) {
        return QStringLiteral("%1 pages").arg(TIFFNumberOfDirectories(tif.get()));
    }
    for (qsizetype page = 0; page < jpegs.size(); ++page) {
        const testing::ReferenceDecode reference = testing::DecodeWithLibjpeg(jpegs.at(page));
        std::vector<std::uint8_t> pixels(reference.pixels.size());
        std::size_t at = 0;
        TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page));
        for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tif.get()); ++strip) {
            const tmsize_t got = TIFFReadEncodedStrip(tif.get(), strip, pixels.data() + at,
                                                      static_cast<tmsize_t>(pixels.size() - at));
            if (got < 0) {
                return QStringLiteral("page %1 strip %2 unreadable").arg(page).arg(strip);
            }
            at += static_cast<std::size_t>(got);
        }
        std::vector<std::uint8_t> expected = reference.pixels;
        if (reference.adobe) {
            for (auto& v : expected) {
                v = static_cast<std::uint8_t>(255 - v);  // Adobe's CMYK is stored inverted
            }
        }
        if (at != expected.size() || pixels != expected) {
            return QStringLiteral("page %1 pixels").arg(page);
        }
    }
    return {};
}

// The document with its last page's strip moved to the file's last byte:
// every directory is whole, but that strip runs past the end, as in a file
// whose directories were written before a crash cut its data short.
QByteArray WithLastStripPastTheEnd(QByteArray tiff) {
    // Works on a copy of the document, parsed with the program's engine readers. The result is
    // tiff with two or four bytes rewritten. Any step that fails returns an empty array, which the
    // caller checks for.
    std::vector<std::uint8_t> bytes(tiff.begin(), tiff.end());
    engine::MemoryByteFile file(bytes);
    engine::ByteOrder order{};
    engine::DirectoryShape shape;
    std::optional<std::uint64_t> at = engine::ReadTiffHeader(file, order, shape);
    std::vector<engine::DirectoryEntry> entries;
    std::uint64_t last = 0;
    // Walks the directory chain from the header's first offset and records each offset in last.
    // The loop ends at the 0 that closes the chain, or at once when the header cannot be read.
    while (at && *at != 0) {
        last = *at;
        std::uint64_t next = 0;
        if (!engine::ReadTiffDirectory(file, *at, order, shape, entries, next)) {
            return {};
        }
        at = next;
    }
    std::uint64_t next = 0;
    // last stays 0 when the header was unreadable or named no directory. Reading the last
    // directory once more leaves entries holding that directory's entries for the search below.
    if (last == 0 || !engine::ReadTiffDirectory(file, last, order, shape, entries, next)) {
        return {};
    }
    for (const engine::DirectoryEntry& entry : entries) {
        // One strip, its offset in the entry itself: SHORT or LONG, little-endian here.
        if (entry.tag == TIFFTAG_STRIPOFFSETS && entry.count == 1 && entry.size <= 4) {
            // The new offset is the file's last byte. In a 5000-byte document the strip would
            // start at 4999, so one byte of it lies in the file and the rest of its byte count
            // runs past the end.
            const auto end = static_cast<std::uint32_t>(tiff.size() - 1);
            // A SHORT offset cannot name a byte beyond 65535, so a longer file gives up rather
            // than write a shortened offset.
            if (entry.size == 2 && end > 0xFFFF) {
                return {};
            }
            // Writes the value byte by byte, least significant first, over the entry's own value
            // field at valueAt. A LONG offset is rewritten in all four bytes, a SHORT in its two.
            for (std::uint64_t i = 0; i < entry.size; ++i) {
                tiff[static_cast<qsizetype>(entry.valueAt + i)] =
                    static_cast<char>((end >> (8 * i)) & 0xFF);
            }
            // Returns at the first strip-offsets entry. A directory whose offsets are stored
            // outside the entry, as with several strips, matches nothing and ends in the empty
            // return below.
            return tiff;
        }
    }
    return {};
}

}  // namespace

// Every slot starts from a fresh temporary folder made by init. root_ holds the fixture tree
// (tree/), the output folders, and home/, which every run gets as its HOME. Most slots start the
// program as a separate process and judge it only by exit status, standard streams and the files
// left behind.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls init before every test function and before each data row, so each row gets a
    // folder of its own. Replacing dir_ destroys the previous QTemporaryDir, which removes its
    // folder and everything in it.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        root_ = dir_->path();
        home_ = root_ + QStringLiteral("/home");
        // home must exist before any run, since Headless points HOME and XDG_CONFIG_HOME into it.
        // Several slots list its entries to tell whether the window wrote its settings.
        QVERIFY(QDir().mkpath(home_));
    }

    // Only names ending in .jpg, in either case, are taken from a walk. Names ending in .jpeg or
    // .png, a name starting with "~", a writable hidden file, anything below a hidden folder and a
    // folder named like a JPEG are passed over. A file given by path is converted whatever its
    // name, as photo.data shows.
    void folder_walk_takes_what_add_all_takes() {
        const QStringList taken = {"a.JPG", "b.jpg", ".g.jpg", "sub/z.jpg", "sub/deeper/y.jpg"};
        const QStringList passedOver = {
            "c.jpeg", "d.png", "~e.jpg", ".f.jpg", "sub/.thumbs/t.jpg", ".hidden/h.jpg", "x.jpg/n"};
        QHash<QString, QByteArray> photos;
        int width = 16;
        // Widths grow by 8 from 24, so each of the twelve fixtures has a size of its own and
        // PixelsEqual can tell any two apart.
        for (const QString& name : taken + passedOver) {
            // A name with a folder part gets its folders made first. "x.jpg/n" makes a folder
            // called x.jpg holding a file n, and neither becomes a TIFF.
            QVERIFY(QDir().mkpath(QFileInfo(Tree(name)).path()));
            photos[name] = Photo(width += 8);
            QVERIFY(testing::WriteFile(Tree(name), photos[name]));
        }
        // A hidden file the owner may not write is taken, as the window takes it.
        QVERIFY(::chmod(QFile::encodeName(Tree(".g.jpg")).constData(), 0444) == 0);
        const QByteArray loose = Photo(200);
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/photo.data"), loose));
        const QString out = MakeFolder(QStringLiteral("out"));

        // Tree(QString()) is the fixture root itself, so the whole tree is walked, while
        // photo.data is named directly beside it.
        const Outcome run =
            Run({"--convert", "-o", out, Tree(QString()), root_ + QStringLiteral("/photo.data")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray());
        const QStringList err = Lines(run.err);
        QCOMPARE(err.size(), 1);
        // Six is the five fixtures taken plus photo.data. Names passed over are not counted as
        // skipped or failed; they are not items of the run at all.
        QVERIFY2(err.first().startsWith(QStringLiteral("converted 6, skipped 0, failed 0 in ")),
                 qPrintable(err.first()));
        // With -o every TIFF lands directly in out, whatever folder its JPEG came from. sub/z.jpg
        // and sub/deeper/y.jpg become z.tiff and y.tiff, and ".g" keeps its leading dot.
        QCOMPARE(EntriesBelow(out),
                 QStringList({".g.tiff", "a.tiff", "b.tiff", "photo.tiff", "y.tiff", "z.tiff"}));
        for (const QString& name : taken) {
            // completeBaseName cuts only the last suffix: "a.JPG" gives "a" and ".g.jpg" gives
            // ".g". The TIFF always takes the lower-case ".tiff".
            const QString tiff = QFileInfo(name).completeBaseName() + QStringLiteral(".tiff");
            QVERIFY2(PixelsEqual(out + QLatin1Char('/') + tiff, photos[name]), qPrintable(name));
        }
        QVERIFY(PixelsEqual(out + QStringLiteral("/photo.tiff"), loose));

        // Without -o each TIFF goes beside its JPEG; -q leaves standard error empty.
        const Outcome beside = Run({"-q", "--convert", "--", Tree(QStringLiteral("sub"))});
        QCOMPARE(beside.exitCode, 0);
        QCOMPARE(beside.err, QByteArray());
        // Only sub was walked, so its TIFFs appear beside their JPEGs while the top of the tree
        // gains no a.tiff, and the hidden .thumbs folder is not entered on this path either.
        QVERIFY(PixelsEqual(Tree(QStringLiteral("sub/z.tiff")), photos["sub/z.jpg"]));
        QVERIFY(PixelsEqual(Tree(QStringLiteral("sub/deeper/y.tiff")), photos["sub/deeper/y.jpg"]));
        QVERIFY(!QFile::exists(Tree(QStringLiteral("sub/.thumbs/t.tiff"))));
        QVERIFY(!QFile::exists(Tree(QStringLiteral("a.tiff"))));
    }

    // Each failure is one line naming its file once: the damaged source, or
    // the target a write was refused for.
    void damaged_jpeg_is_reported_and_the_others_converted() {
        // Three sizes of their own. The damaged file is the first half of a 64 × 64 JPEG, so it
        // starts as a JPEG and ends early.
        const QByteArray first = Photo(40);
        const QByteArray last = Photo(56);
        const QByteArray whole = Photo(64, 64);
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/1.jpg"), first));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/2 damaged.jpg"),
                                   whole.left(whole.size() / 2)));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/3.jpg"), last));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/4.jpg"), Photo(48)));
        const QString out = MakeFolder(QStringLiteral("out"));
        const QByteArray notes = "not a picture";
        // A file that is not a TIFF already sits at 4.tiff. The run must refuse to write over it,
        // which is the second failure counted.
        QVERIFY(testing::WriteFile(out + QStringLiteral("/4.tiff"), notes));

        // The --output-dir=FOLDER spelling, where the other slots use -o FOLDER.
        const Outcome run = Run({"--convert", "--output-dir=" + out, root_});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        const QStringList err = Lines(run.err);
        QCOMPARE(err.size(), 3);
        // Lines follow the order of the sources, the damaged one before the refused one.
        // count(root_) == 1 asserts the path appears once in its line, so the message after the
        // colon does not repeat it.
        const QString damaged = QStringLiteral("orvandel: ") + root_ +
                                QStringLiteral("/2 damaged.jpg: Invalid picture: ");
        QVERIFY2(err.at(0).startsWith(damaged) && err.at(0).size() > damaged.size() &&
                     err.at(0).count(root_) == 1,
                 qPrintable(err.at(0)));
        const QString refused = QStringLiteral("orvandel: ") + out + QStringLiteral("/4.tiff: ");
        QVERIFY2(err.at(1).startsWith(refused) && err.at(1).size() > refused.size() &&
                     err.at(1).count(out) == 1,
                 qPrintable(err.at(1)));
        // Two converted and two failed make the four items, and the summary line is always last.
        QVERIFY2(err.at(2).startsWith(QStringLiteral("converted 2, skipped 0, failed 2 in ")),
                 qPrintable(err.at(2)));
        // No 2.tiff was begun and left behind, and 4.tiff still holds the notes byte for byte.
        QCOMPARE(EntriesBelow(out), QStringList({"1.tiff", "3.tiff", "4.tiff"}));
        QVERIFY(PixelsEqual(out + QStringLiteral("/1.tiff"), first));
        QVERIFY(PixelsEqual(out + QStringLiteral("/3.tiff"), last));
        QCOMPARE(testing::ReadFile(out + QStringLiteral("/4.tiff")), notes);
    }

    void each_file_is_read_once_data() {
        QTest::addColumn<int>("failingAt");    // which of the nine photos cannot be converted
        QTest::addColumn<QString>("failure");  // how
        QTest::addColumn<int>("completeAt");   // whose TIFF is complete before a run with -n
        // A completeAt of -1 means no earlier run and no -n. With an index, that photo's TIFF is
        // made first and the main run adds -n.
        QTest::newRow("cut_short_first") << 0 << "cut_short" << -1;
        QTest::newRow("cut_short_in_the_middle") << 4 << "cut_short" << -1;
        QTest::newRow("not_a_jpeg_first") << 0 << "not_a_jpeg" << -1;
        // The complete TIFF is at index 3, after the failing photo at index 0, so the failure
        // comes first and the skip later in the same run.
        QTest::newRow("no_clobber_beside_a_complete_tiff") << 0 << "cut_short" << 3;
        QTest::newRow("refused_target_in_the_middle") << 4 << "target_refused" << -1;
    }

    // A file that fails on its own is opened once: its failure is reported as
    // it came, and the photos loaded ahead of their turn are not read again.
    void each_file_is_read_once() {
        QFETCH(int, failingAt);
        QFETCH(QString, failure);
        QFETCH(int, completeAt);
        const QString folder = MakeFolder(QStringLiteral("batch"));
        const QString out = MakeFolder(QStringLiteral("out"));
        QStringList sources;
        QList<QByteArray> photos;
        // Nine photos of 300 rows, each 8 columns wider than the last (400 to 464). Only the photo
        // at failingAt is spoiled, unless the failure is a refused target, whose source stays
        // intact.
        for (int i = 0; i < 9; ++i) {
            sources << folder + QStringLiteral("/%1.jpg").arg(i);
            photos << Photo(400 + 8 * i, 300);
            // Chooses the bytes for photo i: intact for every other index and for a refused
            // target, the first half for cut_short, and plain text for not_a_jpeg.
            const QByteArray bytes = i != failingAt || failure == QStringLiteral("target_refused")
                                         ? photos.last()
                                     : failure == QStringLiteral("cut_short")
                                         ? photos.last().left(photos.last().size() / 2)
                                         : QByteArray("just notes, no picture");
            QVERIFY(testing::WriteFile(sources.last(), bytes));
        }
        // The target of the failing photo. Only the target_refused rows write it beforehand, with
        // text, so the program cannot take it for a TIFF.
        const QString refused = out + QStringLiteral("/%1.tiff").arg(failingAt);
        const QByteArray notes("notes, not a picture\n");
        if (failure == QStringLiteral("target_refused")) {
            QVERIFY(testing::WriteFile(refused, notes));
        }
        QStringList arguments = {"--convert", "-o", out};
        QByteArray complete;
        if (completeAt >= 0) {
            // A separate earlier run converts just that one source, so the main run with -n finds
            // a complete TIFF there. complete keeps its bytes to show the main run left it
            // untouched.
            QCOMPARE(Run({"--convert", "-q", "-o", out, sources.at(completeAt)}).exitCode, 0);
            complete = testing::ReadFile(out + QStringLiteral("/%1.tiff").arg(completeAt));
            QVERIFY(!complete.isEmpty());
            arguments << "-n";
        }
        // The counter is set up after the earlier run, so only the main run's opens are counted.
        testing::OpenCounter opens;
        for (const QString& source : sources) {
            QVERIFY(opens.watch(source));
        }

        const Outcome run = Run(arguments + sources);

        // The skipped one is never decoded.
        QStringList once(9, QStringLiteral("1"));
        // The expected counts form one space-separated string. With completeAt 3 it reads "1 1 1 0
        // 1 1 1 1 1", since the file -n skips is never opened.
        if (completeAt >= 0) {
            once[completeAt] = QStringLiteral("0");
        }
        QCOMPARE(opens.opensOf(sources), once.join(QLatin1Char(' ')));
        QCOMPARE(run.exitCode, 1);
        const QStringList err = Lines(run.err);
        // Exactly two lines: the one failure, then the summary. Standard error is a pipe here, so
        // no progress line is expected.
        QCOMPARE(err.size(), 2);
        const QString failed =
            failure == QStringLiteral("target_refused")
                ? QStringLiteral("orvandel: ") + refused +
                      QStringLiteral(": Path/File access error: it is not a TIFF file")
                : QStringLiteral("orvandel: ") + sources.at(failingAt) +
                      QStringLiteral(": Invalid picture: ");
        QVERIFY2(err.at(0).startsWith(failed), qPrintable(err.at(0)));
        // The 9 items split as 8 converted plus 1 failed, or, when -n finds the complete TIFF, 7
        // converted, 1 skipped and 1 failed.
        QVERIFY2(err.at(1).startsWith(completeAt >= 0
                                          ? QStringLiteral("converted 7, skipped 1, failed 1 in ")
                                          : QStringLiteral("converted 8, skipped 0, failed 1 in ")),
                 qPrintable(err.at(1)));
        // The failing photo has a file at its target only when it is the pre-written notes, which
        // must be unchanged. The skipped one keeps its earlier bytes, and every other TIFF holds
        // its own picture.
        for (int i = 0; i < 9; ++i) {
            const QString tiff = out + QStringLiteral("/%1.tiff").arg(i);
            if (i == failingAt) {
                QCOMPARE(QFileInfo::exists(tiff), failure == QStringLiteral("target_refused"));
                if (failure == QStringLiteral("target_refused")) {
                    QCOMPARE(testing::ReadFile(tiff), notes);
                }
            } else if (i == completeAt) {
                QCOMPARE(testing::ReadFile(tiff), complete);
            } else {
                QVERIFY2(PixelsEqual(tiff, photos.at(i)), qPrintable(tiff));
            }
        }
        // Nothing else is left there, no file begun for a moment.
        QCOMPARE(EntriesBelow(out).size(), failure == QStringLiteral("target_refused") ? 9 : 8);
    }

    // A scanner's junk before its restart marker: libjpeg skipped bytes it
    // could not place, the pixels are intact. Converted, said in one line
    // that names the file as failures name it, and counted in the summary.
    void stray_bytes_convert_with_a_warning() {
        testing::JpegSpec spec;
        spec.width = 64;
        spec.height = 64;
        spec.restartRows = 1;  // junk before each of its restart markers, one line for them all
        const QByteArray scanned = testing::MakeJpeg(spec);
        const QByteArray plain = Photo(40);
        const QString folder = MakeFolder(QStringLiteral("scans"));
        // The junk goes before each marker from 0xD0 to 0xD7, JPEG's restart markers. The expected
        // warning names only the count before the first one, 0xd0. The file name holds a newline,
        // so the warning must also quote it.
        QVERIFY(testing::WriteFile(
            folder + QStringLiteral("/a\nscan.jpg"),
            testing::WithBytesBeforeMarkers(scanned, 0xD0, 0xD7, testing::JunkBytes(2634, 1))));
        QVERIFY(testing::WriteFile(folder + QStringLiteral("/b.jpg"), plain));

        const Outcome run = Run({"--convert", folder});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray());
        // split keeps the empty piece after the final newline, so the three pieces are the
        // warning, the summary and an empty string.
        const QList<QByteArray> err = run.err.split('\n');
        QCOMPARE(err.size(), 3);
        // The newline in the name is shown as 'DIR/a'$'\n''scan.jpg' in shell-escape quoting,
        // keeping the warning on one line. The expected text is compared byte for byte.
        QCOMPARE(err.at(0), "orvandel: warning: '" + QFile::encodeName(folder) +
                                "/a'$'\\n''scan.jpg': converted as decoded; libjpeg reported: "
                                "Corrupt JPEG data: 2634 extraneous bytes before marker 0xd0");
        // The warned file is converted and counted among the 2, and the summary adds how many of
        // those carried warnings.
        QVERIFY2(err.at(1).startsWith("converted 2 (1 with warnings), skipped 0, failed 0 in "),
                 run.err.constData());
        // The TIFF keeps the newline in its name and holds the pixels of the picture as made,
        // before the junk was put in.
        QVERIFY(PixelsEqual(folder + QStringLiteral("/a\nscan.tiff"), scanned));
        QVERIFY(PixelsEqual(folder + QStringLiteral("/b.tiff"), plain));
    }

    void no_clobber_skips_only_complete_tiffs_data() {
        QTest::addColumn<QString>("existing");  // what is at out/a.tiff before the run
        QTest::addColumn<QString>("outcome");   // what becomes of a.jpg
        // Each row names what sits at out/a.tiff before the -n run and what must become of a.jpg.
        // It is skipped when that is a complete TIFF or a dangling link, converted again when it
        // is empty or cut short, and refused when it is text.
        QTest::newRow("complete_tiff_is_skipped") << "complete"
                                                  << "skipped";
        QTest::newRow("empty_file_of_a_crash_is_converted_again") << "empty"
                                                                  << "converted";
        QTest::newRow("tiff_whose_strip_runs_past_its_end_is_converted_again") << "strip_past_end"
                                                                               << "converted";
        QTest::newRow("tiff_cut_short_is_converted_again") << "cut_short"
                                                           << "converted";
        QTest::newRow("text_file_is_refused") << "text"
                                              << "failed";
        QTest::newRow("dangling_link_is_skipped") << "dangling_link"
                                                  << "skipped";
    }

    // -n makes a job safe to run again: what an earlier run completed is left
    // alone, what it left unfinished is done again, and nothing else is touched.
    void no_clobber_skips_only_complete_tiffs() {
        QFETCH(QString, existing);
        QFETCH(QString, outcome);
        const QByteArray a = Photo(40);
        const QByteArray b = Photo(48);
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/a.jpg"), a));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/b.jpg"), b));
        const QString out = MakeFolder(QStringLiteral("out"));
        const QString earlier = out + QStringLiteral("/a.tiff");
        // A complete TIFF of another picture, as an earlier run left it.
        QCOMPARE(Run({"--convert", "-q", root_ + QStringLiteral("/b.jpg")}).exitCode, 0);
        // The TIFF is made beside b.jpg by a run without -o, read and then removed, so out holds
        // no b.tiff until the -n run makes one. Written as a.tiff, it is complete but holds
        // another picture, which shows that -n judges completeness, not content.
        const QByteArray earlierTiff = testing::ReadFile(root_ + QStringLiteral("/b.tiff"));
        QVERIFY(QFile::remove(root_ + QStringLiteral("/b.tiff")));
        QVERIFY(!earlierTiff.isEmpty());
        if (existing == QStringLiteral("complete")) {
            QVERIFY(testing::WriteFile(earlier, earlierTiff));
        } else if (existing == QStringLiteral("empty")) {
            QVERIFY(testing::WriteFile(earlier, {}));
        } else if (existing == QStringLiteral("cut_short")) {
            // Two thirds of a complete TIFF, ending partway through its data.
            QVERIFY(testing::WriteFile(earlier, earlierTiff.left(earlierTiff.size() * 2 / 3)));
        } else if (existing == QStringLiteral("strip_past_end")) {
            QVERIFY(testing::WriteFile(earlier, TiffCutInsideItsStrip()));
            // Confirms the fixture's layout: its first strip byte sits at 122, the offset its
            // directory gives.
            QCOMPARE(TiffCutInsideItsStrip().indexOf('\x80'), 122);
        } else if (existing == QStringLiteral("text")) {
            QVERIFY(testing::WriteFile(earlier, "notes"));
        } else if (existing == QStringLiteral("dangling_link")) {
            // The link's relative target is resolved in out, where no elsewhere.tiff exists. The
            // run must neither follow it nor create that file, as checked below.
            QCOMPARE(::symlink("elsewhere.tiff", QFile::encodeName(earlier).constData()), 0);
        }
        // Whatever reading the target gives now; it is compared after the run for every outcome
        // other than converted.
        const QByteArray before = testing::ReadFile(earlier);
        // "-no out" is -n followed by -o with out as its argument, short options clustered as
        // getopt reads them.
        const QStringList arguments = {"--convert", "-no", out, root_ + QStringLiteral("/a.jpg"),
                                       root_ + QStringLiteral("/b.jpg")};

        const Outcome run = Run(arguments);
        // Each run has two items. The summary tells how a.jpg ended, since b.jpg is converted in
        // every row.
        const QByteArray summary =
            outcome == QStringLiteral("skipped")     ? "converted 1, skipped 1, failed 0 in "
            : outcome == QStringLiteral("converted") ? "converted 2, skipped 0, failed 0 in "
                                                     : "converted 1, skipped 0, failed 1 in ";
        QCOMPARE(run.exitCode, outcome == QStringLiteral("failed") ? 1 : 0);
        QVERIFY2(Lines(run.err).last().startsWith(QString::fromLatin1(summary)),
                 run.err.constData());
        QVERIFY(PixelsEqual(out + QStringLiteral("/b.tiff"), b));
        if (outcome == QStringLiteral("converted")) {
            QVERIFY(PixelsEqual(earlier, a));
        } else {
            QCOMPARE(testing::ReadFile(earlier), before);
        }
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/elsewhere.tiff")));
        // Exactly the two names. No temporary file is left, and a dangling link at a.tiff still
        // counts as an entry.
        QCOMPARE(EntriesBelow(out), QStringList({"a.tiff", "b.tiff"}));

        // Run again, what was converted is skipped and stays as it is.
        const QByteArray converted = testing::ReadFile(out + QStringLiteral("/b.tiff"));
        // On the second run b.tiff is complete and is skipped. a.tiff is complete too, except in
        // the text row, where it is refused once more.
        const Outcome again = Run(arguments);
        QVERIFY2(Lines(again.err).last().startsWith(
                     outcome == QStringLiteral("failed")
                         ? QStringLiteral("converted 0, skipped 1, failed 1 in ")
                         : QStringLiteral("converted 0, skipped 2, failed 0 in ")),
                 again.err.constData());
        QCOMPARE(testing::ReadFile(out + QStringLiteral("/b.tiff")), converted);
    }

    // A power cut right after the run said it converted its files: after the
    // machine comes back, every one of them is there and complete. Cut on an
    // ext4 image with the ioctl that stops it as a crash would, journal unwritten.
    void converted_files_survive_a_power_cut() {
        // The scratch ext4 image is mounted at card below root_. When it cannot be mounted here,
        // the slot is skipped with the reason the helper gives.
        const QString mountPoint = MakeFolder(QStringLiteral("card"));
        testing::ScratchExt4 card(root_ + QStringLiteral("/card.img"), mountPoint);
        if (!card.mounted()) {
            QSKIP(qPrintable(card.whyNot()));
        }
        const QString out = mountPoint + QStringLiteral("/out");
        // The output folder is made and flushed to disk before the run, so the power cut can only
        // take what the run itself wrote.
        QVERIFY(QDir().mkpath(out));
        ::sync();

        QStringList arguments = {"--convert", "-o", out};
        QList<QByteArray> photos;
        for (int i = 0; i < 4; ++i) {
            // Four tall pictures of 600 rows, 40 to 64 columns wide.
            photos.append(Photo(40 + 8 * i, 600));
            const QString source = root_ + QStringLiteral("/p%1.jpg").arg(i);
            QVERIFY(testing::WriteFile(source, photos.last()));
            arguments.append(source);
        }
        const Outcome run = Run(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.startsWith("converted 4, "), run.err.constData());
        // The cut comes after the program has exited and printed its summary. Every file the
        // summary counted must then be readable after the remount.
        QVERIFY(card.cutPower());
        QVERIFY(card.remount());
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(PixelsEqual(out + QStringLiteral("/p%1.tiff").arg(i), photos.at(i)),
                     qPrintable(QString::number(i)));
        }
    }

    // Where the file system ignores letter case and gives each spelling of a
    // name an inode number of its own (exFAT through FUSE, as a memory card
    // is often mounted), two TIFF names that differ only in case are one file:
    // the second JPEG is reported and the first one's TIFF stays.
    void names_differing_in_case_are_one_file_on_exfat() {
        // findExecutable searches only these four folders when it is given them, not PATH.
        const QStringList sbin = {"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
        if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/loop-control")) ||
            !QFileInfo::exists(QStringLiteral("/dev/fuse")) ||
            QStandardPaths::findExecutable(QStringLiteral("mkfs.exfat"), sbin).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("mount.exfat-fuse"), sbin).isEmpty()) {
            QSKIP(
                "needs root, loop devices, /dev/fuse, mkfs.exfat (exfatprogs) and "
                "mount.exfat-fuse (exfat-fuse)");
        }
        const QString image = root_ + QStringLiteral("/card.img");
        const QString card = MakeFolder(QStringLiteral("card"));
        QFile sized(image);
        // 16 << 20 bytes is 16 MiB, room for the two small TIFFs.
        QVERIFY(sized.open(QIODevice::WriteOnly) && sized.resize(16 << 20));
        sized.close();
        QVERIFY(testing::SystemCommand({"mkfs.exfat", image}).has_value());
        const std::optional<QByteArray> loop =
            testing::SystemCommand({"losetup", "--find", "--show", image});
        if (!loop) {
            QSKIP("no loop device can be set up here");
        }
        const QString device = QString::fromLocal8Bit(loop->trimmed());
        bool mounted = false;
        // Runs when the slot leaves, on failure as on success. It unmounts first, only once the
        // mount had succeeded, then frees the loop device, the reverse of the setup.
        const auto detach = qScopeGuard([&] {
            if (mounted) {
                testing::SystemCommand({"umount", card});
            }
            testing::SystemCommand({"losetup", "-d", device});
        });
        // card is both the mount point and the run's output folder, so both TIFFs are named on
        // exFAT while the JPEGs stay on root_'s file system.
        if (!testing::SystemCommand({"mount.exfat-fuse", device, card})) {
            QSKIP("exfat-fuse cannot mount here");
        }
        mounted = true;
        const QByteArray first = Photo(40);
        QVERIFY(QDir().mkpath(Tree(QStringLiteral("a"))) &&
                QDir().mkpath(Tree(QStringLiteral("b"))));
        QVERIFY(testing::WriteFile(Tree(QStringLiteral("a/IMG_1.JPG")), first));
        QVERIFY(testing::WriteFile(Tree(QStringLiteral("b/img_1.jpg")), Photo(48)));

        const Outcome run = Run({"--convert", "-o", card, Tree(QStringLiteral("a/IMG_1.JPG")),
                                 Tree(QStringLiteral("b/img_1.jpg"))});
        QCOMPARE(run.exitCode, 1);
        const QStringList err = Lines(run.err);
        QCOMPARE(err.size(), 2);
        // The second JPEG is reported against the first, with the target spelled as the second
        // would make it, img_1.tiff.
        QCOMPARE(err.first(), QStringLiteral("orvandel: ") + Tree(QStringLiteral("b/img_1.jpg")) +
                                  QStringLiteral(": not converted: ") +
                                  Tree(QStringLiteral("a/IMG_1.JPG")) +
                                  QStringLiteral(" makes the same file ") + card +
                                  QStringLiteral("/img_1.tiff"));
        QVERIFY2(err.last().startsWith(QStringLiteral("converted 1, skipped 0, failed 1 in ")),
                 qPrintable(err.last()));
        // Only the first spelling exists: the second JPEG's TIFF neither replaced it nor joined
        // it.
        QCOMPARE(QDir(card).entryList(QDir::Files | QDir::Hidden), QStringList({"IMG_1.tiff"}));
        QVERIFY(PixelsEqual(card + QStringLiteral("/IMG_1.tiff"), first));
    }

    // -n checks a target before its picture is read; a complete TIFF that
    // another run puts there in between is that run's, and this one skips it.
    // The source's opening is held (fanotify) until the other TIFF is there.
    void no_clobber_leaves_a_tiff_that_came_while_the_picture_was_read() {
        if (::geteuid() != 0) {
            QSKIP("holding a file's opening with fanotify needs root");
        }
        // FAN_CLASS_CONTENT is a class allowed to receive permission events. FAN_CLOEXEC keeps
        // this descriptor out of the program started below.
        const platform::FileDescriptor watch(
            ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE));
        if (!watch) {
            QSKIP("fanotify is not available here");
        }
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/b.jpg"), Photo(48)));
        // others is a complete TIFF of another picture, b.jpg, so the file placed at the target
        // differs from anything a.jpg would make.
        QCOMPARE(Run({"--convert", "-q", root_ + QStringLiteral("/b.jpg")}).exitCode, 0);
        const QByteArray others = testing::ReadFile(root_ + QStringLiteral("/b.tiff"));
        QVERIFY(!others.isEmpty());
        const QString source = root_ + QStringLiteral("/a.jpg");
        QVERIFY(testing::WriteFile(source, Photo(64, 64)));
        const QString out = MakeFolder(QStringLiteral("out"));
        const QString target = out + QStringLiteral("/a.tiff");
        // Marks only the source file, by its absolute path, so every open of it waits for this
        // test's answer.
        if (::fanotify_mark(watch.get(), FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD,
                            QFile::encodeName(source).constData()) != 0) {
            QSKIP("this kernel cannot hold a file's opening (fanotify permission events)");
        }

        QProcess process;
        process.setProcessEnvironment(Headless());
        // Started directly rather than through Run, so this loop can answer fanotify events while
        // the program waits on them.
        process.start(kProgram, {"--convert", "-n", "-o", out, source});
        QVERIFY(process.waitForStarted());
        bool placed = false;
        QDeadlineTimer deadline(60000);
        // Polls in short steps for up to a minute. The program cannot finish while an open is
        // held, so the loop keeps answering until it exits.
        while (!process.waitForFinished(10) && !deadline.hasExpired()) {
            pollfd ready{watch.get(), POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) {
                continue;
            }
            // Aligned for the metadata structure the kernel writes. One read may hold several
            // events, which the loop below walks.
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t size = ::read(watch.get(), buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = size; FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left)) {
                // The other TIFF is placed before the first open is allowed. By then the program
                // has checked its target, found nothing, and is waiting to read the picture.
                if (!placed) {
                    QVERIFY(testing::WriteFile(target, others));
                    placed = true;
                }
                // Every event is allowed, naming its own descriptor, since an unanswered event
                // would leave the program waiting in open. The event's descriptor is then closed.
                const fanotify_response allow{event->fd, FAN_ALLOW};
                QCOMPARE(::write(watch.get(), &allow, sizeof allow), ssize_t{sizeof allow});
                ::close(event->fd);
            }
        }
        QVERIFY(placed);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitCode(), 0);
        // The target came during the read, so the program counts the item as skipped, not as
        // converted or failed.
        QVERIFY2(err.startsWith("converted 0, skipped 1, failed 0 in "), err.constData());
        QCOMPARE(testing::ReadFile(target), others);
        // Only a.tiff remains, still holding others' bytes, so no temporary file was left beside
        // it.
        QCOMPARE(EntriesBelow(out), QStringList({"a.tiff"}));
    }

    // Whether a later item's target is the file an earlier item made, as the
    // run decides it. The earlier item claims OUT/x.tiff; "before" is done
    // before that claim, "after" between it and the later item's turn. Steps:
    // "file A", "link A -> B" (symbolic), "hardlink A -> B", "move A -> B".
    void which_targets_make_the_same_file_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("same");
        // A symbolic link at y.tiff that resolves to the claimed x.tiff makes the same file.
        QTest::newRow("link_at_the_target_to_the_claimed_file")
            << QStringList({"file x.tiff", "link y.tiff -> x.tiff"}) << QStringList() << "y.tiff"
            << true;
        // The claimed file reached through a linked folder: out/sub leads back to out itself.
        QTest::newRow("link_to_the_folder_on_the_way")
            << QStringList({"file x.tiff", "link sub -> ."}) << QStringList() << "sub/x.tiff"
            << true;
        QTest::newRow("another_file")
            << QStringList({"file x.tiff", "file y.tiff"}) << QStringList() << "y.tiff" << false;
        // As inode numbers are reused: the target is a new file with the
        // claimed file's identity, and the claimed name leads elsewhere.
        QTest::newRow("claimed_file_moved_to_the_target_and_its_name_taken_anew")
            << QStringList({"file x.tiff"}) << QStringList({"move x.tiff -> y.tiff", "file x.tiff"})
            << "y.tiff" << false;
        // The claimed file itself now sits at y.tiff, yet the expected answer there is no claim.
        QTest::newRow("claimed_file_moved_to_the_target")
            << QStringList({"file x.tiff"}) << QStringList({"move x.tiff -> y.tiff"}) << "y.tiff"
            << false;
        // A hard link shares the claimed file's inode, yet the expected answer is still no claim.
        QTest::newRow("hard_link_the_user_made_beside_it")
            << QStringList({"file x.tiff", "hardlink y.tiff -> x.tiff"}) << QStringList()
            << "y.tiff" << false;
        QTest::newRow("hard_link_the_user_made_in_another_folder")
            << QStringList({"file x.tiff", "hardlink other/x.tiff -> x.tiff"}) << QStringList()
            << "other/x.tiff" << false;
    }

    void which_targets_make_the_same_file() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, target);
        QFETCH(bool, same);
        const QString out = MakeFolder(QStringLiteral("out"));
        QVERIFY(MakeFolder(QStringLiteral("out/other")) != QString());
        // perform runs steps of the form "verb name" or "verb name -> to" and reports false at the
        // first step that fails.
        const auto perform = [&](const QStringList& steps) {
            for (const QString& step : steps) {
                // With "link y.tiff -> x.tiff", verb is "link", name is out/y.tiff, to is "x.tiff"
                // and inOut is out/x.tiff. For "file x.tiff", to is empty and unused.
                const QString verb = step.section(QLatin1Char(' '), 0, 0);
                const QByteArray name = QFile::encodeName(out + QLatin1Char('/') +
                                                          step.section(QLatin1Char(' '), 1, 1));
                const QByteArray to = QFile::encodeName(step.section(QStringLiteral(" -> "), 1));
                const QByteArray inOut = QFile::encodeName(out + QLatin1Char('/')) + to;
                // A written file's content includes its own path, so no two are alike. A symbolic
                // link keeps to relative to its own folder, while a hard link and a move take the
                // full path in out.
                const bool done = verb == QStringLiteral("file")
                                      ? testing::WriteFile(QFile::decodeName(name), "II*\0" + name)
                                  : verb == QStringLiteral("link")
                                      ? ::symlink(to.constData(), name.constData()) == 0
                                  : verb == QStringLiteral("hardlink")
                                      ? ::link(inOut.constData(), name.constData()) == 0
                                      : ::rename(name.constData(), inOut.constData()) == 0;
                if (!done) {
                    return false;
                }
            }
            return true;
        };
        QVERIFY(perform(before));
        cli::OutputsOfRun outputs;
        // The claim is made for item 0. The "after" steps run between the claim and the lookup, as
        // a later item's turn would find them.
        outputs.claim(out + QStringLiteral("/x.tiff"), 0);
        QVERIFY(perform(after));
        // claimOf returns the index of the item that claimed the file, 0 here, or nullopt when the
        // target is another file.
        QCOMPARE(outputs.claimOf(out + QLatin1Char('/') + target),
                 same ? std::optional<qsizetype>(0) : std::nullopt);
    }

    // The user replaced duplicate outputs by hard links to one file; running
    // the job again with -n leaves both names as they are.
    void no_clobber_again_after_outputs_were_hard_linked() {
        const QByteArray photo = Photo(40);
        for (const QString& name : QStringList({"a/IMG_1.jpg", "b/IMG_1.jpg"})) {
            QVERIFY(QDir().mkpath(QFileInfo(Tree(name)).path()));
            QVERIFY(testing::WriteFile(Tree(name), photo));
        }
        const QString out = MakeFolder(QStringLiteral("out"));
        // -r (--keep-tree) puts each TIFF under out/tree/... after its JPEG's folder, so the two
        // IMG_1 pictures do not clash.
        const QStringList arguments = {"--convert", "-n", "-r", "-o", out, Tree(QString())};
        QCOMPARE(Run(arguments).exitCode, 0);
        const QByteArray first = QFile::encodeName(out + QStringLiteral("/tree/a/IMG_1.tiff"));
        const QByteArray second = QFile::encodeName(out + QStringLiteral("/tree/b/IMG_1.tiff"));
        // The second output is replaced by a hard link to the first: two names, one inode, both
        // holding the same picture, since both JPEGs are one photo.
        QCOMPARE(::unlink(second.constData()), 0);
        QCOMPARE(::link(first.constData(), second.constData()), 0);

        const Outcome again = Run(arguments);
        QCOMPARE(again.exitCode, 0);
        // Both names are complete TIFFs, and neither is reported as the other's duplicate.
        QVERIFY2(again.err.startsWith("converted 0, skipped 2, failed 0 in "),
                 again.err.constData());
        QVERIFY(PixelsEqual(QFile::decodeName(second), photo));
    }

    void outputs_whose_folder_could_not_be_synced_count_as_failed_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("unsyncable");  // the folder whose sync fails
        QTest::addColumn<QStringList>("failed");  // the TIFFs whose names are unsure
        QTest::addColumn<QStringList>("made");    // every TIFF made
        // The three TIFFs as made beside their JPEGs (no -o), and as made by -r into out.
        const QStringList beside = {"tree/a/1.tiff", "tree/a/2.tiff", "tree/b/3.tiff"};
        const QStringList below = {"out/tree/a/1.tiff", "out/tree/a/2.tiff", "out/tree/b/3.tiff"};
        // Without -o, a sync failing in tree/a leaves 1.tiff and 2.tiff unsure, while 3.tiff in
        // tree/b is converted.
        QTest::newRow("one_folder_of_two")
            << QStringList({"--convert", "TREE"}) << "tree/a" << beside.mid(0, 2) << beside;
        // The other TIFFs are named in folders the run made in the one not synced.
        QTest::newRow("output_folder_holding_the_folders_made")
            << QStringList({"--convert", "-r", "-o", "OUT", "TREE"}) << "out" << below << below;
        QTest::newRow("folder_made_below_the_output_folder")
            << QStringList({"--convert", "-r", "-o", "OUT", "TREE"}) << "out/tree/b" << below.mid(2)
            << below;
    }

    // A folder that cannot be synced (the disk failing under it) leaves the
    // names put there unsure: each of those TIFFs counts as failed, with the
    // reason, and stays where it is; the others are converted.
    void outputs_whose_folder_could_not_be_synced_count_as_failed() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, unsyncable);
        QFETCH(QStringList, failed);
        QFETCH(QStringList, made);
        QHash<QString, QByteArray> photos;
        for (const QString& name : QStringList({"a/1.jpg", "a/2.jpg", "b/3.jpg"})) {
            QVERIFY(QDir().mkpath(QFileInfo(Tree(name)).path()));
            // In C++17 the right side of an assignment is evaluated before the left, so
            // photos.size() is read before the key is inserted. The widths are 24, 32 and 40 for
            // 1, 2 and 3.
            photos[QFileInfo(name).completeBaseName()] = Photo(24 + 8 * int(photos.size()));
            QVERIFY(testing::WriteFile(Tree(name), photos[QFileInfo(name).completeBaseName()]));
        }
        // 2.jpg converts with a warning: a failed one is no longer among those.
        testing::JpegSpec spec;
        spec.width = 32;
        spec.height = 32;
        spec.restartRows = 1;
        // 2.jpg is replaced by a 32 × 32 picture with restart markers, and 16 junk bytes are put
        // before each marker in the file only, so it converts with a warning.
        photos[QStringLiteral("2")] = testing::MakeJpeg(spec);
        QVERIFY(
            testing::WriteFile(Tree(QStringLiteral("a/2.jpg")),
                               testing::WithBytesBeforeMarkers(photos[QStringLiteral("2")], 0xD0,
                                                               0xD7, testing::JunkBytes(16, 1))));
        // A TIFF that failed counts only among the failures, so "(1 with warnings)" appears in the
        // summary only when 2.tiff is not among the failed.
        const bool warnedFailed = std::any_of(failed.cbegin(), failed.cend(), [](const QString& t) {
            return t.endsWith(QStringLiteral("/2.tiff"));
        });
        const QString out = MakeFolder(QStringLiteral("out"));
        for (QString& argument : arguments) {
            argument.replace(QStringLiteral("TREE"), Tree(QString()))
                .replace(QStringLiteral("OUT"), out);
        }
        QProcessEnvironment environment = Headless();
        // The preloaded library from the build affects only the folder named in the next variable.
        // The expected lines below are those of its sync failing with an input/output error.
        environment.insert(QStringLiteral("LD_PRELOAD"),
                           QStringLiteral(ORVANDEL_FAILING_FOLDER_SYNC));
        environment.insert(QStringLiteral("ORVANDEL_TEST_UNSYNCABLE_FOLDER"),
                           root_ + QLatin1Char('/') + unsyncable);
        // A sanitized build's runtime would insist on coming first.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":verify_asan_link_order=0"));

        const Outcome run = Run(arguments, environment);
        QCOMPARE(run.exitCode, 1);
        QStringList err = Lines(run.err);
        QVERIFY(!err.isEmpty());
        const QString summary = err.takeLast();
        // In row one_folder_of_two, made has 3 and failed has 2, including 2.tiff, so the summary
        // must start with "converted 1, skipped 0, failed 2 in ".
        QVERIFY2(summary.startsWith(
                     QStringLiteral("converted %1%2, skipped 0, failed %3 in ")
                         .arg(made.size() - failed.size())
                         .arg(warnedFailed ? QString() : QStringLiteral(" (1 with warnings)"))
                         .arg(failed.size())),
                 qPrintable(summary));
        // The warning comes first, then one line per failed TIFF in the data's order. Each line
        // names the TIFF and the folder that would not sync, and says the file stays.
        QStringList expected = {QStringLiteral("orvandel: warning: %1: converted as decoded; "
                                               "libjpeg reported: Corrupt JPEG data: 16 "
                                               "extraneous bytes before marker 0xd0")
                                    .arg(Tree(QStringLiteral("a/2.jpg")))};
        for (const QString& tiff : failed) {
            // arg with three strings fills %1, %2 and %3 in one pass, so a "%" inside a path is
            // not substituted again.
            expected << QStringLiteral(
                            "orvandel: %1/%2: Path/File access error: cannot sync the "
                            "folder %1/%3: Input/output error; the file was left there")
                            .arg(root_, tiff, unsyncable);
        }
        QCOMPARE(err, expected);
        // Every TIFF made, whether counted as failed or not, holds its picture, because the failed
        // ones were left in place.
        for (const QString& tiff : made) {
            QVERIFY2(PixelsEqual(root_ + QLatin1Char('/') + tiff,
                                 photos[QFileInfo(tiff).completeBaseName()]),
                     qPrintable(tiff));
        }
    }

    void usage_errors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        // SRC is a JPEG in the fixture, OUT an existing empty folder.
        QTest::newRow("unknown_long_option") << QStringList({"--convert", "--frobnicate", "SRC"})
                                             << "unrecognized option '--frobnicate'";
        // Short options are read one letter at a time, so -nx is -n followed by the unknown x.
        QTest::newRow("unknown_short_option")
            << QStringList({"--convert", "-nx", "SRC"}) << "invalid option -- 'x'";
        QTest::newRow("short_output_dir_without_folder")
            << QStringList({"--convert", "SRC", "-o"}) << "option requires an argument -- 'o'";
        QTest::newRow("long_output_dir_without_folder")
            << QStringList({"--convert", "SRC", "--output-dir"})
            << "option '--output-dir' requires an argument";
        // A flag takes no value, even in the --name=value form.
        QTest::newRow("argument_to_a_flag") << QStringList({"--convert", "--quiet=yes", "SRC"})
                                            << "option '--quiet' doesn't allow an argument";
        QTest::newRow("no_path") << QStringList({"--convert", "-o", "OUT"}) << "no PATH to convert";
        QTest::newRow("no_path_after_double_dash")
            << QStringList({"--convert", "-q", "--"}) << "no PATH to convert";
        // The output folder must already exist; the run does not create it.
        QTest::newRow("output_folder_missing")
            << QStringList({"--convert", "-o", "OUT/missing", "SRC"})
            << "output folder 'OUT/missing' does not exist";
        QTest::newRow("output_folder_is_a_file") << QStringList({"--convert", "-o", "SRC", "SRC"})
                                                 << "output folder 'SRC' is not a folder";
        QTest::newRow("convert_option_without_convert")
            << QStringList({"--no-clobber", "SRC"}) << "--no-clobber needs --convert";
        // Without the usage error these would open the window, which has no display here.
        QTest::newRow("short_quiet_without_convert")
            << QStringList({"-q", "SRC"}) << "--quiet needs --convert";
        // Options are recognised after paths too, so a trailing -n still needs --convert.
        QTest::newRow("short_no_clobber_without_convert")
            << QStringList({"SRC", "-n"}) << "--no-clobber needs --convert";
        // Long options may be abbreviated: --no-c is taken as --no-clobber.
        QTest::newRow("abbreviated_long_option_without_convert")
            << QStringList({"SRC", "--no-c"}) << "--no-clobber needs --convert";
        // In the terminal's run an empty PATH is a usage error, though the window passes empty
        // arguments over.
        QTest::newRow("empty_path") << QStringList({"--convert", "SRC", ""}) << "PATH '' is empty";
        QTest::newRow("empty_output_folder")
            << QStringList({"--convert", "-o", "", "SRC"}) << "output folder '' does not exist";
        QTest::newRow("combine_without_convert")
            << QStringList({"--combine", "doc.tiff", "SRC"}) << "--combine needs --convert";
        QTest::newRow("combine_without_a_name")
            << QStringList({"--convert", "--combine=", "SRC"}) << "--combine needs a file name";
        // --combine makes one file, so it cannot be used with -r (--keep-tree).
        QTest::newRow("combine_with_keep_tree")
            << QStringList({"--convert", "-r", "-o", "OUT", "--combine=doc.tiff", "SRC"})
            << "--combine makes one file: no tree to keep with --keep-tree";
    }

    void usage_errors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        const QString source = root_ + QStringLiteral("/src/photo.jpg");
        QVERIFY(QDir().mkpath(root_ + QStringLiteral("/src")));
        QVERIFY(testing::WriteFile(source, Photo(32)));
        const QString out = MakeFolder(QStringLiteral("out"));
        for (QString& argument : arguments) {
            argument.replace(QStringLiteral("SRC"), source).replace(QStringLiteral("OUT"), out);
        }
        reason.replace(QStringLiteral("SRC"), source).replace(QStringLiteral("OUT"), out);
        // The folder's entries before the run, to show that a usage error creates nothing anywhere
        // below root_, home included.
        const QStringList before = EntriesBelow(root_);

        const Outcome run = Run(arguments);
        // Exit 2 marks a usage error, distinct from the 1 for failed items.
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(Lines(run.err), QStringList({QStringLiteral("orvandel: ") + reason,
                                              "Try 'orvandel --help' for more information."}));
        QCOMPARE(EntriesBelow(root_), before);
    }

    // Qt's own options (a session manager restarts the program with
    // -session) open the window, with what Qt leaves as its paths; the
    // terminal's options are read in GNU style, abbreviated and after paths.
    void only_the_terminals_own_options_select_it_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("window");
        // Each row says whether the window, rather than the terminal's run, must start for these
        // arguments.
        QTest::newRow("session_restore")
            << QStringList({"-platform", "offscreen", "-session", "1a2b3c", "SRC"}) << true;
        QTest::newRow("style") << QStringList({"-style", "fusion", "-platform", "offscreen", "SRC"})
                               << true;
        QTest::newRow("abbreviated_options_after_the_path")
            << QStringList({"SRC", "--conv", "--out", "OUT", "-q"}) << false;
    }

    void only_the_terminals_own_options_select_it() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, window);
        const QString source = root_ + QStringLiteral("/photo.jpg");
        const QByteArray photo = Photo(32);
        QVERIFY(testing::WriteFile(source, photo));
        const QString out = MakeFolder(QStringLiteral("out"));
        arguments.replaceInStrings(QStringLiteral("SRC"), source)
            .replaceInStrings(QStringLiteral("OUT"), out);
        // Terminal branch: the run must convert quietly into out and print nothing.
        if (!window) {
            const Outcome run = Run(arguments);
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.err, QByteArray());
            QVERIFY(PixelsEqual(out + QStringLiteral("/photo.tiff"), photo));
            return;
        }
        // The window writes its settings as it loads; the terminal never does.
        const QStringList before = EntriesBelow(home_);
        QProcess process;
        process.setProcessEnvironment(Headless());
        process.start(kProgram, arguments);
        // The window does not exit by itself. The guard kills it and waits for it, whichever way
        // the slot ends.
        const auto end = qScopeGuard([&] {
            process.kill();
            process.waitForFinished();
        });
        // Polls until the window has written its settings into home or the program has ended; 60 s
        // allows for a slow start.
        QTRY_VERIFY_WITH_TIMEOUT(
            EntriesBelow(home_) != before || process.state() == QProcess::NotRunning, 60000);
        // Still running means the window opened. An ended program is reported with what it wrote
        // to standard error.
        QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError().constData());
        QVERIFY(!QFile::exists(out + QStringLiteral("/photo.tiff")));
    }

    // What the window is handed once Qt has taken its own options. CWD stands
    // for the current folder.
    void window_takes_paths_and_no_options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("error");
        // Relative names are made absolute against the current folder with ".." steps resolved; an
        // absolute name is kept as it is.
        QTest::newRow("names_made_absolute")
            << QStringList({"a.jpg", "/photos/b.jpg", "sub/../c.jpg"})
            << QStringList({"CWD/a.jpg", "/photos/b.jpg", "CWD/c.jpg"}) << QString();
        QTest::newRow("empty_argument_is_passed_over")
            << QStringList({"", "a.jpg", ""}) << QStringList({"CWD/a.jpg"}) << QString();
        QTest::newRow("only_an_empty_argument") << QStringList({""}) << QStringList() << QString();
        // After "--" every argument is a name, even those that look like options, but empty
        // arguments are still passed over.
        QTest::newRow("double_dash_ends_the_options")
            << QStringList({"--", "-x.jpg", "--verison", ""})
            << QStringList({"CWD/-x.jpg", "CWD/--verison"}) << QString();
        QTest::newRow("lone_dash_is_a_name")
            << QStringList({"-"}) << QStringList({"CWD/-"}) << QString();
        QTest::newRow("misspelt_long_option")
            << QStringList({"--verison"}) << QStringList() << "unrecognized option '--verison'";
        QTest::newRow("unknown_short_option")
            << QStringList({"-x"}) << QStringList() << "invalid option -- 'x'";
        // "-session=abc" is not a form Qt takes, so it reaches the program's parser as short
        // options, and s is not one of them.
        QTest::newRow("qt_option_qt_did_not_take")
            << QStringList({"-session=abc"}) << QStringList() << "invalid option -- 's'";
        // -nograb is read letter by letter too. n is an option of the terminal's run, but the
        // window accepts none.
        QTest::newRow("word_starting_with_a_letter_of_the_terminals")
            << QStringList({"-nograb"}) << QStringList() << "invalid option -- 'n'";
        QTest::newRow("option_after_a_name") << QStringList({"a.jpg", "--bogus=1"}) << QStringList()
                                             << "unrecognized option '--bogus=1'";
    }

    void window_takes_paths_and_no_options() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, paths);
        QFETCH(QString, error);
        // Builds an argv as main receives it, with a program name as argument 0. storage must
        // outlive argv, which points into its buffers.
        std::vector<QByteArray> storage = {QByteArrayLiteral("orvandel")};
        for (const QString& argument : arguments) {
            storage.push_back(argument.toUtf8());
        }
        std::vector<char*> argv;
        for (QByteArray& argument : storage) {
            argv.push_back(argument.data());
        }
        // WindowPaths returns either the paths or a UsageError, so only one of the two checks
        // below applies to each row.
        const auto taken = cli::WindowPaths(static_cast<int>(argv.size()), argv.data());
        if (const auto* usage = std::get_if<cli::UsageError>(&taken)) {
            QCOMPARE(usage->message, error);
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // replaceInStrings changes paths in place and returns it, putting the test's current
        // folder where CWD stands.
        QCOMPARE(std::get<QStringList>(taken),
                 paths.replaceInStrings(QStringLiteral("CWD"), QDir::currentPath()));
    }

    // An option neither Qt nor the window knows ends the program with the
    // terminal's usage error before any window shows (the window would write
    // its settings as it loads).
    void window_refuses_unknown_options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("misspelt_version")
            << QStringList({"--verison"}) << "unrecognized option '--verison'";
        QTest::newRow("unknown_short_option")
            << QStringList({"-x", "SRC"}) << "invalid option -- 'x'";
        QTest::newRow("session_written_as_qt_does_not_take_it")
            << QStringList({"-session=abc"}) << "invalid option -- 's'";
    }

    void window_refuses_unknown_options() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        const QString source = root_ + QStringLiteral("/photo.jpg");
        QVERIFY(testing::WriteFile(source, Photo(32)));
        // Qt warns on standard error without a runtime folder of the user's.
        const QString runtime = MakeFolder(QStringLiteral("runtime"));
        // Mode 0700 makes the runtime folder private to the user, as Qt expects of it.
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        QProcessEnvironment environment = Headless();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        const QStringList before = EntriesBelow(root_);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(root_);
        // -platform offscreen lets the window start without a display, so only the usage error can
        // stop it.
        process.start(kProgram, QStringList({"-platform", "offscreen"}) +
                                    arguments.replaceInStrings(QStringLiteral("SRC"), source));
        const auto end = qScopeGuard([&] {
            process.kill();
            process.waitForFinished();
        });
        // A run still going after 30 s means the window opened instead of refusing; the guard then
        // kills it.
        QVERIFY2(process.waitForFinished(30000), "the window opened");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QCOMPARE(Lines(process.readAllStandardError()),
                 QStringList({QStringLiteral("orvandel: ") + reason,
                              "Try 'orvandel --help' for more information."}));
        QCOMPARE(EntriesBelow(root_), before);
    }

    // Without any display the window says so, and how to convert without one.
    void window_without_display_says_so() {
        // Headless removed every display variable and the platform choice, so the window cannot
        // start, and the run ends with status 1 and one line.
        const Outcome run = Run({root_});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(Lines(run.err),
                 QStringList({"orvandel: no display found (neither DISPLAY nor WAYLAND_DISPLAY is "
                              "set); orvandel --convert converts without one"}));
    }

    // Started with a standard descriptor closed (as "2>&-" does), the program
    // gives that number to /dev/null before anything else can take it, in the
    // window as in the terminal's run, so no file of its own gets it: every
    // TIFF holds its picture and nothing of the lines written to standard error.
    void closed_standard_descriptors_lead_to_dev_null_data() {
        QTest::addColumn<QList<int>>("closed");
        QTest::newRow("standard_input") << QList<int>({STDIN_FILENO});
        QTest::newRow("standard_output") << QList<int>({STDOUT_FILENO});
        QTest::newRow("standard_error") << QList<int>({STDERR_FILENO});
        // All three closed together, so every standard number is free when the program starts.
        QTest::newRow("all_three") << QList<int>({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO});
    }

    void closed_standard_descriptors_lead_to_dev_null() {
        QFETCH(QList<int>, closed);
        // The window run and the terminal run share this file. SpawnedRun opens it without
        // truncating it.
        const QString errors = root_ + QStringLiteral("/errors.txt");
        {
            // The window stays open: what its descriptors lead to is read once
            // it has loaded (it writes its settings then).
            const QStringList before = EntriesBelow(home_);
            // The window starts with the chosen descriptors closed, and its /proc entries are read
            // while it is still running. The end of the scope kills it.
            SpawnedRun window(kProgram, {"-platform", "offscreen"}, Headless(), closed, errors);
            QVERIFY(window.pid > 0);
            // The settings appearing in home mark that the window has finished loading.
            QTRY_VERIFY_WITH_TIMEOUT(EntriesBelow(home_) != before, 60000);
            for (const int descriptor : closed) {
                // Each descriptor that was closed at start must now lead to /dev/null.
                QCOMPARE(QFile::symLinkTarget(
                             QStringLiteral("/proc/%1/fd/%2").arg(window.pid).arg(descriptor)),
                         QStringLiteral("/dev/null"));
            }
        }
        const QString out = MakeFolder(QStringLiteral("out"));
        QByteArrayList arguments = {"--convert", "-o", QFile::encodeName(out)};
        QHash<QString, QByteArray> photos;
        const QByteArray whole = Photo(64, 64);
        for (int i = 0; i < 8; ++i) {
            // Every other picture is damaged: its line is written while the
            // next ones are loaded ahead into their files.
            const QByteArray jpeg = i % 2 == 1 ? whole.left(whole.size() / 2) : Photo(40 + i, 300);
            // Odd indices get the first half of a 64 × 64 JPEG, even ones an intact picture 40 + i
            // wide, so only the even ones are expected as TIFFs.
            if (i % 2 == 0) {
                photos.insert(QStringLiteral("%1.tiff").arg(i), jpeg);
            }
            const QString source = root_ + QStringLiteral("/%1.jpg").arg(i);
            QVERIFY(testing::WriteFile(source, jpeg));
            arguments << QFile::encodeName(source);
        }
        // The window may have written into errors, and SpawnedRun opens it without O_TRUNC, so it
        // is emptied here before the terminal run.
        QVERIFY(QFile::resize(errors, 0));
        SpawnedRun run(kProgram, arguments, Headless(), closed, errors);
        QVERIFY(run.pid > 0);
        const int status = run.finish();
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 1,
                 qPrintable(QString::number(status)));
        QStringList tiffs = photos.keys();
        tiffs.sort();
        QCOMPARE(EntriesBelow(out), tiffs);
        for (auto it = photos.cbegin(); it != photos.cend(); ++it) {
            const QString tiff = out + QLatin1Char('/') + it.key();
            // Every error line starts with the program's name. Finding it inside a TIFF would mean
            // a line had gone to an output file holding a standard number.
            QVERIFY2(!testing::ReadFile(tiff).contains("orvandel"), qPrintable(it.key()));
            QVERIFY2(PixelsEqual(tiff, it.value()), qPrintable(it.key()));
        }
        // Standard error, where open, has all its lines.
        const QStringList lines = Lines(testing::ReadFile(errors));
        if (closed.contains(STDERR_FILENO)) {
            QCOMPARE(lines, QStringList());
        } else {
            // Five lines: one for each of the four damaged pictures, then the summary.
            QCOMPARE(lines.size(), 5);
            QVERIFY2(lines.last().startsWith(QStringLiteral("converted 4, skipped 0, failed 4 ")),
                     qPrintable(lines.last()));
        }
    }

    void help_and_version_go_to_standard_output() {
        // --help is honoured with --convert before it and an unknown option after it: exit 0 and
        // nothing on standard error.
        const Outcome help = Run({"--convert", "--help", "--frobnicate"});
        QCOMPARE(help.exitCode, 0);
        QCOMPARE(help.err, QByteArray());
        QVERIFY(help.out.startsWith("Usage: orvandel [PATH...]\n"));
        QVERIFY(help.out.contains("--no-clobber"));
        QVERIFY(help.out.contains("--keep-tree"));
        // Filled as a terminal shows it: no line wider than 79 columns, and no
        // line of a paragraph broken early, leaving a gap at its end.
        const QStringList lines = QString::fromUtf8(help.out).split(QLatin1Char('\n'));
        // Prose lines are those that are neither empty nor indented. Indented lines, such as
        // option entries, and blank lines are exempt from the fill check.
        const auto prose = [](const QString& line) {
            return !line.isEmpty() && !line.startsWith(QLatin1Char(' '));
        };
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QVERIFY2(lines.at(i).size() <= 79, qPrintable(lines.at(i)));
            // A prose line followed by more prose must reach at least 60 columns. The last line of
            // a paragraph, followed by a blank or indented line, may be short.
            if (i + 1 < lines.size() && prose(lines.at(i)) && prose(lines.at(i + 1))) {
                QVERIFY2(lines.at(i).size() >= 60, qPrintable(lines.at(i)));
            }
        }
        const Outcome version = Run({"--version"});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.err, QByteArray());
        // The exact version line, built from the build's version constant.
        QCOMPARE(version.out, QByteArray("orvandel " ORVANDEL_VERSION "\n"));
    }

    void runs_without_display_and_keeps_no_settings() {
        const QByteArray photo = Photo(48);
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/p.jpg"), photo));
        // The window's settings, which the terminal's run neither reads nor rewrites.
        const QString settings = home_ + QStringLiteral("/.config/orvandel.ini");
        // Settings as the window would store them. The run must leave these bytes, and the whole
        // home listing, unchanged.
        const QByteArray stored = "[General]\nLastFolder=/nowhere\n";
        QVERIFY(QDir().mkpath(home_ + QStringLiteral("/.config")));
        QVERIFY(testing::WriteFile(settings, stored));
        const QStringList before = EntriesBelow(home_);

        const Outcome run = Run({"--convert", "-q", root_ + QStringLiteral("/p.jpg")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        QVERIFY(PixelsEqual(root_ + QStringLiteral("/p.tiff"), photo));
        QCOMPARE(testing::ReadFile(settings), stored);
        QCOMPARE(EntriesBelow(home_), before);
    }

    // Where each TIFF goes when sources would share one, and with --keep-tree.
    // TREE and OUT stand for the source tree and the output folder; "made"
    // maps each TIFF below the test's folder to the JPEG whose pixels it holds.
    void where_the_tiffs_go_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("prepared");  // "path -> link target", or a plain file
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<TiffSources>("made");
        QTest::addColumn<int>("converted");
        const QStringList cameras = {"DCIM/100CANON/IMG_0001.JPG", "DCIM/101CANON/IMG_0001.JPG"};
        // Two camera folders hold the same file name. The walk reaches 100... before 101..., so
        // the first is converted and the second reported.
        QTest::newRow("same_name_in_two_camera_folders_first_wins")
            << cameras << QStringList() << QStringList({"--convert", "-o", "OUT", "TREE"})
            << QStringList({"orvandel: TREE/DCIM/101CANON/IMG_0001.JPG: not converted: "
                            "TREE/DCIM/100CANON/IMG_0001.JPG makes the same file "
                            "OUT/IMG_0001.tiff"})
            << TiffSources({{"out/IMG_0001.tiff", cameras.first()}}) << 1;
        // Two names differing only in the case of their suffix both make IMG_0001.tiff, and the
        // order given decides which one wins.
        QTest::newRow("jpg_and_JPG_beside_the_sources_first_wins")
            << QStringList({"IMG_0001.JPG", "IMG_0001.jpg"}) << QStringList()
            << QStringList({"--convert", "TREE/IMG_0001.JPG", "TREE/IMG_0001.jpg"})
            << QStringList({"orvandel: TREE/IMG_0001.jpg: not converted: TREE/IMG_0001.JPG "
                            "makes the same file TREE/IMG_0001.tiff"})
            << TiffSources({{"tree/IMG_0001.tiff", "IMG_0001.JPG"}}) << 1;
        // Where the file system tells letter cases apart, both are made; where
        // it does not, the second is reported as making the same file.
        QTest::newRow("names_differing_in_case_are_two_files_where_case_counts")
            << QStringList({"a/IMG_1.JPG", "b/img_1.jpg"}) << QStringList()
            << QStringList({"--convert", "-o", "OUT", "TREE/a/IMG_1.JPG", "TREE/b/img_1.jpg"})
            << QStringList()
            << TiffSources({{"out/IMG_1.tiff", "a/IMG_1.JPG"}, {"out/img_1.tiff", "b/img_1.jpg"}})
            << 2;
        // out/b.tiff is prepared as a link to a.tiff, so b.jpg's target is the file a.jpg made,
        // and both names in made hold a.jpg's pixels.
        QTest::newRow("link_at_a_target_leading_to_another_target")
            << QStringList({"a.jpg", "b.jpg"}) << QStringList({"out/b.tiff -> a.tiff"})
            << QStringList({"--convert", "-o", "OUT", "TREE/a.jpg", "TREE/b.jpg"})
            << QStringList({"orvandel: TREE/b.jpg: not converted: TREE/a.jpg makes the same "
                            "file OUT/b.tiff"})
            << TiffSources({{"out/a.tiff", "a.jpg"}, {"out/b.tiff", "a.jpg"}}) << 1;
        // --keep-tree repeats the folders below the walked path, so the two camera folders sit
        // side by side in out.
        QTest::newRow("keep_tree_puts_camera_folders_side_by_side")
            << cameras << QStringList()
            << QStringList({"--convert", "--keep-tree", "-o", "OUT", "TREE/DCIM"}) << QStringList()
            << TiffSources({{"out/DCIM/100CANON/IMG_0001.tiff", cameras.at(0)},
                            {"out/DCIM/101CANON/IMG_0001.tiff", cameras.at(1)}})
            << 2;
        // -ro is -r followed by -o OUT. A file given directly goes straight into out, while the
        // folder keeps its tree, so IMG_0001 is made twice, as two separate files.
        QTest::newRow("keep_tree_file_path_goes_into_the_output_folder")
            << QStringList({"DCIM/100CANON/IMG_0001.JPG", "DCIM/100CANON/IMG_0002.JPG"})
            << QStringList()
            << QStringList(
                   {"--convert", "-ro", "OUT", "TREE/DCIM/100CANON/IMG_0001.JPG", "TREE/DCIM"})
            << QStringList()
            << TiffSources({{"out/IMG_0001.tiff", "DCIM/100CANON/IMG_0001.JPG"},
                            {"out/DCIM/100CANON/IMG_0001.tiff", "DCIM/100CANON/IMG_0001.JPG"},
                            {"out/DCIM/100CANON/IMG_0002.tiff", "DCIM/100CANON/IMG_0002.JPG"}})
            << 3;
        // out/DCIM is a link leading out of out to a folder holding one file. Each TIFF that needs
        // that folder fails, and nothing is made through the link.
        QTest::newRow("keep_tree_does_not_follow_a_link_out_of_the_output_folder")
            << cameras << QStringList({"elsewhere/keep", "out/DCIM -> ../elsewhere"})
            << QStringList({"--convert", "-r", "-o", "OUT", "TREE/DCIM"})
            << QStringList({"orvandel: OUT/DCIM/100CANON/IMG_0001.tiff: cannot make the folder "
                            "OUT/DCIM: a symbolic link is in its place",
                            "orvandel: OUT/DCIM/101CANON/IMG_0001.tiff: cannot make the folder "
                            "OUT/DCIM: a symbolic link is in its place"})
            << TiffSources() << 0;
    }

    void where_the_tiffs_go() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, prepared);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, lines);
        QFETCH(TiffSources, made);
        QFETCH(int, converted);
        QHash<QString, QByteArray> photos;
        int width = 16;
        for (const QString& name : files) {
            QVERIFY(QDir().mkpath(QFileInfo(Tree(name)).path()));
            // Widths start at 24 and grow by 8, one per fixture, so each TIFF can be matched to
            // its own JPEG.
            photos[name] = Photo(width += 8);
            QVERIFY(testing::WriteFile(Tree(name), photos[name]));
        }
        const QString out = MakeFolder(QStringLiteral("out"));
        // A prepared entry containing " -> " becomes a symbolic link to the text after it, kept as
        // written; any other entry becomes a plain file.
        for (const QString& entry : prepared) {
            const QString path =
                root_ + QLatin1Char('/') + entry.section(QStringLiteral(" -> "), 0, 0);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            if (entry.contains(QStringLiteral(" -> "))) {
                const QByteArray linked =
                    QFile::encodeName(entry.section(QStringLiteral(" -> "), 1));
                QVERIFY(::symlink(linked.constData(), QFile::encodeName(path).constData()) == 0);
            } else {
                QVERIFY(testing::WriteFile(path, "not a folder"));
            }
        }
        // Replaces the placeholders with the real tree and out paths, in the arguments and the
        // expected lines alike.
        const auto placed = [&](QString text) {
            return text.replace(QStringLiteral("TREE"), Tree(QString()))
                .replace(QStringLiteral("OUT"), out);
        };
        for (QString& argument : arguments) {
            argument = placed(argument);
        }
        for (QString& line : lines) {
            line = placed(line);
        }

        const Outcome run = Run(arguments);
        // Status 1 exactly when an error line is expected.
        QCOMPARE(run.exitCode, lines.isEmpty() ? 0 : 1);
        QStringList err = Lines(run.err);
        QVERIFY(!err.isEmpty());
        const QString summary = err.takeLast();
        QCOMPARE(err, lines);
        QVERIFY2(summary.startsWith(QStringLiteral("converted %1, skipped 0, failed %2 in ")
                                        .arg(converted)
                                        .arg(lines.size())),
                 qPrintable(summary));
        QStringList tiffs;
        // Every TIFF below root_ is collected, in out and tree alike, so a TIFF in an unexpected
        // place fails the comparison. EntriesBelow and QMap::keys both give sorted lists, so they
        // compare directly.
        for (const QString& entry : EntriesBelow(root_)) {
            if (entry.endsWith(QStringLiteral(".tiff"))) {
                tiffs << entry;
            }
        }
        QCOMPARE(tiffs, made.keys());
        for (auto it = made.cbegin(); it != made.cend(); ++it) {
            QVERIFY2(PixelsEqual(root_ + QLatin1Char('/') + it.key(), photos[it.value()]),
                     qPrintable(it.key()));
        }
        // The link's destination gained no camera folder.
        QVERIFY(!QFileInfo::exists(root_ + QStringLiteral("/elsewhere/100CANON")));
    }

    // A name is shown so that it can neither act on the terminal nor split the
    // line, quoted as GNU ls --quoting-style=shell-escape quotes it; any other
    // name exactly as it is. ROOT stands for the folder walked.
    void names_are_shown_safely_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("shown");
        // Each expected form is the whole shown path, with ROOT standing for the folder. A control
        // byte is written as its octal escape inside $'...', and the runs around it stay in single
        // quotes.
        QTest::newRow("newline") << QByteArray("a\nb.jpg") << QByteArray("'ROOT/a'$'\\n''b.jpg'");
        QTest::newRow("title_and_clear_screen_sequences")
            << QByteArray("\x1b]2;x\a\x1b[2J.jpg")
            << QByteArray("'ROOT/'$'\\033'']2;x'$'\\a\\033''[2J.jpg'");
        // A quote inside a name quoted for other reasons is written '\''. The C1 control is shown
        // as the octal of its two UTF-8 bytes.
        QTest::newRow("c1_control_and_quote")
            << QByteArray(
                   "it's \xc2\x9b"
                   "31m.jpg")
            << QByteArray("'ROOT/it'\\''s '$'\\302\\233''31m.jpg'");
        QTest::newRow("byte_that_is_not_utf8")
            << QByteArray("caf\xff.jpg") << QByteArray("'ROOT/caf'$'\\377''.jpg'");
        // A name with a quote but no control byte is shown as it is, unquoted.
        QTest::newRow("plain_name_unchanged")
            << QByteArray("it's a photo.jpg") << QByteArray("ROOT/it's a photo.jpg");
        QTest::newRow("cjk_name_unchanged") << QByteArray("\xe5\x86\x99\xe7\x9c\x9f.jpg")
                                            << QByteArray("ROOT/\xe5\x86\x99\xe7\x9c\x9f.jpg");
    }

    void names_are_shown_safely() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, shown);
        const QString folder = MakeFolder(QStringLiteral("named"));
        const QByteArray whole = Photo(64, 64);
        // A damaged JPEG, so the run reports it by name; rename then gives it the row's raw bytes
        // as its name.
        QVERIFY(testing::WriteFile(folder + QStringLiteral("/damaged.jpg"),
                                   whole.left(whole.size() / 2)));
        const QByteArray damaged = QFile::encodeName(folder) + '/' + name;
        QVERIFY(::rename(QFile::encodeName(folder + QStringLiteral("/damaged.jpg")).constData(),
                         damaged.constData()) == 0);
        // QTemporaryDir cannot remove a name that is not UTF-8.
        const auto removed = qScopeGuard([&] { ::unlink(damaged.constData()); });
        // ROOT is replaced in the expected bytes by the folder's encoded path.
        shown.replace("ROOT", QFile::encodeName(folder));

        // -q leaves only the failure line on standard error.
        const Outcome run = Run({"--convert", "-q", folder});
        QCOMPARE(run.exitCode, 1);
        const QByteArray start = "orvandel: " + shown + ": Invalid picture: ";
        QVERIFY2(run.err.startsWith(start), run.err.constData());
        // The only newline is the last byte, so the name has not split the line.
        QVERIFY2(run.err.indexOf('\n') == run.err.size() - 1, run.err.constData());
        const QString text = QString::fromUtf8(run.err.chopped(1));
        // fromUtf8 replaces invalid bytes, so the round trip gives back the same bytes only when
        // all of them were valid UTF-8.
        QCOMPARE(text.toUtf8(), run.err.chopped(1));  // all of it UTF-8
        QVERIFY2(std::none_of(text.begin(), text.end(),
                              [](QChar c) {
                                  // Below 0x20 are the C0 controls, newline and escape among them;
                                  // 0x7F to 0x9F are DEL and the C1 controls.
                                  return c < QChar(0x20) || (c >= QChar(0x7f) && c <= QChar(0x9f));
                              }),
                 run.err.constData());
    }

    // Every name that is shown quoted names exactly its file when it is pasted
    // into a shell (bash, whose $'…' it uses), whatever it holds; every other
    // name is shown exactly as it is.
    void shown_names_name_their_files_in_a_shell() {
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        if (bash.isEmpty()) {
            QSKIP("the names are quoted for bash, and there is no bash here");
        }
        // Names mixing controls, quotes, bytes that are not UTF-8, a leading dash, shell
        // expansions and wide characters, any of which would change the word if quoted wrongly.
        const QByteArrayList names = {
            "a\nb.jpg",
            "\x01'\x02.jpg",
            "it's\tdone.jpg",
            "caf\xff'\xfe.jpg",
            "-n\x1b[2J.jpg",
            "$HOME\n`id`.jpg",
            "two  spaces \r.jpg",
            "back\\slash\x7f\\.jpg",
            "''\n''.jpg",
            "\"double\"\v.jpg",
            "\xc2\x9b'\xc2\x85.jpg",
            "\xe5\x86\x99\n\xf0\x9f\x93\xb7 \xe7\x9c\x9f.jpg",
            "plain it's $x `y` \\z.jpg",
            "-leading dash.jpg",
        };
        const QString folder = MakeFolder(QStringLiteral("named"));
        const QByteArray whole = Photo(64, 64);
        QSet<QByteArray> paths;
        // Each name gets its own damaged JPEG, written under a fixed name and renamed to the raw
        // bytes.
        for (const QByteArray& name : names) {
            const QByteArray path = QFile::encodeName(folder) + '/' + name;
            QVERIFY(testing::WriteFile(folder + QStringLiteral("/damaged.jpg"),
                                       whole.left(whole.size() / 2)));
            QVERIFY(::rename(QFile::encodeName(folder + QStringLiteral("/damaged.jpg")).constData(),
                             path.constData()) == 0);
            paths.insert(path);
        }
        // QTemporaryDir cannot remove a name that is not UTF-8.
        const auto removed = qScopeGuard([&] {
            for (const QByteArray& path : std::as_const(paths)) {
                ::unlink(path.constData());
            }
        });

        const Outcome run = Run({"--convert", "-q", folder});
        QCOMPARE(run.exitCode, 1);
        QSet<QByteArray> named;
        // Every non-empty line must be a failure line; 10 is the length of the prefix before the
        // shown name.
        for (const QByteArray& line : run.err.split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            QVERIFY2(line.startsWith("orvandel: "), line.constData());
            const qsizetype end = line.indexOf(": Invalid picture: ");
            QVERIFY2(end > 0, line.constData());
            const QByteArray shown = line.mid(10, end - 10);
            QByteArray path = shown;
            // A quoted form starts with a quote and is evaluated by bash; any other form is the
            // path exactly as it stands.
            if (shown.startsWith('\'')) {
                QProcess shell;
                // printf %s prints, without a newline, the word bash makes of the shown text,
                // which gives the bytes of the path it names.
                shell.start(bash, {QStringLiteral("-c"),
                                   QStringLiteral("printf %s ") + QString::fromUtf8(shown)});
                QVERIFY(shell.waitForFinished(30000) && shell.exitCode() == 0);
                path = shell.readAllStandardOutput();
            }
            QVERIFY2(paths.contains(path), shown.constData());
            named.insert(path);
        }
        // Every file was named, and each by exactly one line.
        QCOMPARE(named, paths);
    }

    // Linux names are bytes: one that is not UTF-8 is converted all the same,
    // and its TIFF gets the very same bytes.
    void name_that_is_not_utf8_keeps_its_bytes() {
        const QByteArray photo = Photo(48);
        // \xe9 on its own is not valid UTF-8, so the name can only be handled as bytes.
        const QByteArray folder = QFile::encodeName(root_);
        const QByteArray source = folder + "/caf\xe9.jpg";
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/cafe.jpg"), photo));
        QVERIFY(::rename(QFile::encodeName(root_ + "/cafe.jpg").constData(), source.constData()) ==
                0);

        // TerminalRun passes its arguments as bytes, so the path reaches the program unchanged,
        // where QProcess would take it as a QString.
        TerminalRun run({QByteArray("--convert"), QByteArray("-q"), source}, Headless());
        QVERIFY(run.started());
        const int status = run.finish();
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, run.text.constData());
        QVERIFY2(!run.text.contains("orvandel:"), run.text.constData());
        const QByteArray tiff = folder + "/caf\xe9.tiff";
        // The TIFF must exist under the same raw bytes with only the suffix changed. It is renamed
        // to an ASCII name so PixelsEqual can open it through a QString.
        QVERIFY(::access(tiff.constData(), F_OK) == 0);
        QVERIFY(::rename(tiff.constData(), QFile::encodeName(root_ + "/cafe.tiff").constData()) ==
                0);
        QVERIFY(PixelsEqual(root_ + QStringLiteral("/cafe.tiff"), photo));
    }

    // Standard error on a terminal: the progress line names the large file,
    // and Ctrl-C (or the terminal's hang-up) then stops the run once that file
    // is complete or abandoned, the summary printed, the program ended by the
    // signal as a shell expects.
    // Started under nohup, the terminal's hang-up changes nothing: every file
    // is converted.
    void stop_in_a_large_file_leaves_no_partial_file_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignoredAtStart");
        QTest::newRow("ctrl_c_sigint") << int{SIGINT} << false;
        QTest::newRow("closed_terminal_sighup") << int{SIGHUP} << false;
        QTest::newRow("nohup_sighup_ignored_at_start") << int{SIGHUP} << true;
    }

    void stop_in_a_large_file_leaves_no_partial_file() {
        QFETCH(int, signal);
        QFETCH(bool, ignoredAtStart);
        const QByteArray first = Photo(40);
        // Large enough that its conversion is still going on when the signal comes.
        const QByteArray large = Photo(6000, 4000);
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/1.jpg"), first));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/large.jpg"), large));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/3.jpg"), Photo(48)));
        const QString out = MakeFolder(QStringLiteral("out"));

        // An ignored signal stays ignored in the program started, as nohup
        // relies on.
        struct sigaction ignore {};
        // The ignore is set in this process only around the spawn, and the previous action is
        // restored at once, so the test keeps its usual handling.
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous {};
        if (ignoredAtStart) {
            QVERIFY(::sigaction(signal, &ignore, &previous) == 0);
        }
        TerminalRun run({"--convert", "-o", QFile::encodeName(out),
                         QFile::encodeName(root_ + QStringLiteral("/1.jpg")),
                         QFile::encodeName(root_ + QStringLiteral("/large.jpg")),
                         QFile::encodeName(root_ + QStringLiteral("/3.jpg"))},
                        Headless());
        if (ignoredAtStart) {
            QVERIFY(::sigaction(signal, &previous, nullptr) == 0);
        }
        QVERIFY(run.started());
        // One file done, the large one's conversion under way.
        QVERIFY2(run.waitForText("1/3 large.jpg"), run.text.constData());
        ::kill(run.pid, signal);
        // finish drains the terminal to its end, so the summary printed after the signal is in
        // run.text.
        const int status = run.finish();
        if (ignoredAtStart) {
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, run.text.constData());
            // With the hang-up ignored, all three TIFFs exist, and the large one is complete.
            QCOMPARE(EntriesBelow(out), QStringList({"1.tiff", "3.tiff", "large.tiff"}));
            QVERIFY(PixelsEqual(out + QStringLiteral("/large.tiff"), large));
            QVERIFY2(run.text.contains("converted 3, skipped 0, failed 0 in "),
                     run.text.constData());
            return;
        }
        // Without the ignore, the program ends by the very signal it received, after printing its
        // summary.
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signal, run.text.constData());

        QVERIFY2(run.text.contains("0/3 1.jpg"), run.text.constData());
        QVERIFY2(run.text.contains(" pictures/s "), run.text.constData());
        const QStringList entries = EntriesBelow(out);
        // The large TIFF is either absent or present and complete; a partial one fails here or in
        // PixelsEqual below.
        QVERIFY2(
            entries == QStringList({"1.tiff"}) || entries == QStringList({"1.tiff", "large.tiff"}),
            qPrintable(entries.join(QLatin1Char(' '))));
        if (entries.contains(QStringLiteral("large.tiff"))) {
            QVERIFY(PixelsEqual(out + QStringLiteral("/large.tiff"), large));
        }
        QVERIFY(PixelsEqual(out + QStringLiteral("/1.tiff"), first));
        // The summary counts exactly the TIFFs left: 1, or 2 when the large one finished.
        const QByteArray summary = QByteArray("converted ") + QByteArray::number(entries.size()) +
                                   ", skipped 0, failed 0 in ";
        QVERIFY2(run.text.contains(summary), run.text.constData());
        // Standard output stayed empty; progress and summary went to the terminal.
        QCOMPARE(run.out, QByteArray());
    }

    void stop_while_a_progressive_picture_reads_its_scans_leaves_nothing_data() {
        QTest::addColumn<bool>("combined");
        QTest::newRow("converted_alone") << false;
        // The first page is in the document already; the whole document is given up.
        QTest::newRow("second_page_of_a_document") << true;
    }

    // A scheduler's SIGTERM while a large progressive picture reads its scans
    // (all of them before its first row comes out) gives that picture up at
    // once: nothing of it is left, not even a file without a name.
    void stop_while_a_progressive_picture_reads_its_scans_leaves_nothing() {
        QFETCH(bool, combined);
        testing::JpegSpec spec;
        spec.width = 6000;
        spec.height = 4000;
        // A progressive picture of 6000 × 4000, large enough for its scans to be caught while they
        // are read.
        spec.progressive = true;
        const QByteArray large = testing::MakeJpeg(spec);
        const QString first = root_ + QStringLiteral("/first.jpg");
        const QString source = root_ + QStringLiteral("/large.jpg");
        QVERIFY(testing::WriteFile(first, Photo(64)));
        QVERIFY(testing::WriteFile(source, large));
        const QString out = MakeFolder(QStringLiteral("out"));

        // In the combined case a small first page comes first, and the large picture is page two
        // of doc.tiff in out.
        const QList<QByteArray> arguments =
            combined ? QList<QByteArray>{"--convert",
                                         "-o",
                                         QFile::encodeName(out),
                                         "--combine",
                                         "doc.tiff",
                                         QFile::encodeName(first),
                                         QFile::encodeName(source)}
                     : QList<QByteArray>{"--convert", "-o", QFile::encodeName(out),
                                         QFile::encodeName(source)};
        TerminalRun run(arguments, Headless());
        QVERIFY(run.started());
        // Past the headers, before the last scan: libjpeg is reading the scans.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        std::optional<qint64> position;
        while (std::chrono::steady_clock::now() < deadline &&
               !(position && *position > 16384 && *position < large.size())) {
            // Reading the terminal each turn drains its output and gives a 1 ms pause between
            // position checks.
            run.readTerminal(1);
            position = ReadPositionOf(run.pid, QFile::encodeName(source));
        }
        QVERIFY2(position && *position > 16384 && *position < large.size(),
                 "the scans were not seen being read");
        ::kill(run.pid, SIGTERM);
        const int status = run.finish();
        // The program ends by SIGTERM itself.
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, run.text.constData());
        // Nothing at all in out: no TIFF, no document and no temporary file.
        QCOMPARE(EntriesBelow(out), QStringList());
        if (combined) {
            // In the combined case no summary of a document is printed.
            QVERIFY2(!run.text.contains("combined"), run.text.constData());
        } else {
            // Converted alone, the summary counts nothing: the picture given up is neither
            // converted nor failed.
            QVERIFY2(run.text.contains("converted 0, skipped 0, failed 0 in "),
                     run.text.constData());
        }
    }

    // Wide (CJK) names take two columns a character: the progress line is cut
    // to the terminal's width by columns, so that it never wraps and each
    // update overwrites the last instead of leaving a line behind.
    void progress_line_of_wide_names_fits_the_terminal() {
        // 60 columns is narrower than a full progress line for these names.
        constexpr int kColumns = 60;
        const QString folder = MakeFolder(QStringLiteral("wide"));
        const QString stem = QStringLiteral("東京の夏休みに撮った家族の写真と風景の記録");
        for (int i = 1; i <= 12; ++i) {
            // Numbers are padded to two digits, so the names sort from -01 to -12 and -12 is the
            // last one shown.
            const QString name = stem + QStringLiteral("-%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(testing::WriteFile(folder + QLatin1Char('/') + name, Photo(16 + i)));
        }
        // A name that would set the terminal's title is shown escaped there too.
        QVERIFY(testing::WriteFile(folder + QStringLiteral("/\x1b]2;owned\x07.jpg"), Photo(30)));

        TerminalRun run({"--convert", "-q", QFile::encodeName(folder)}, Headless(), kColumns);
        QVERIFY(run.started());
        const int status = run.finish();
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, run.text.constData());
        // \x1b[K (erase to end of line) is removed, so only printable text is measured.
        const QString shown = QString::fromUtf8(run.text).remove(QStringLiteral("\x1b[K"));
        QVERIFY2(shown.contains(QStringLiteral("の記録-12.jpg")), run.text.constData());
        // No OSC sequence or BEL reached the terminal, and the escaped form of the name shows
        // instead.
        QVERIFY2(!run.text.contains("\x1b]") && !run.text.contains('\x07') &&
                     shown.contains(QStringLiteral("$'\\033'']2;owned'$'\\a''.jpg'")),
                 run.text.constData());
        // Each carriage return or newline starts a new update of the line, and each piece must
        // fit.
        for (const QString& line :
             shown.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts)) {
            // Code points from U+2E80 up count as two columns, covering the CJK characters of the
            // stem; anything lower counts as one.
            const auto width = std::accumulate(line.begin(), line.end(), 0, [](int sum, QChar c) {
                return sum + (c.unicode() >= 0x2E80 ? 2 : 1);
            });
            // Strictly less than the width, so no update reaches the last column.
            QVERIFY2(width < kColumns, qPrintable(line));
        }
    }

    // Every picture given, in the order given (a folder's as the walk takes
    // them: its own, then those below), becomes a page of one TIFF with its
    // own colours, resolution, profile and pixels; a page with stray bytes is
    // converted with its warning.
    void combine_makes_one_page_of_each_picture_data() {
        QTest::addColumn<bool>("throughFolder");  // with -o and a folder, OUT relative
        QTest::addColumn<bool>("strayBytes");     // in the RGB page
        QTest::newRow("files_in_the_order_given") << false << false;
        QTest::newRow("folder_walked_into_the_output_folder_with_a_warning") << true << true;
    }

    void combine_makes_one_page_of_each_picture() {
        QFETCH(bool, throughFolder);
        QFETCH(bool, strayBytes);
        std::vector<PageSource> pages = ThreeKindsOfPage();
        const QString folder = MakeFolder(QStringLiteral("scans/below"));
        const QString grey = root_ + QStringLiteral("/scans/grey.jpg");
        const QString rgb = root_ + QStringLiteral("/rgb.jpg");
        const QString cmyk = folder + QStringLiteral("/cmyk.jpg");
        QByteArray rgbFile = pages[1].jpeg;
        // With stray bytes, the RGB page is made again at the same size, density and profile, with
        // restart markers. 100 junk bytes go before each marker in the file only, and pages[1]
        // keeps the JPEG whose pixels the page must hold.
        if (strayBytes) {
            testing::JpegSpec spec;
            spec.width = 56;
            spec.height = 48;
            spec.restartRows = 1;
            spec.xDensity = spec.yDensity = 150;
            spec.icc = pages[1].icc;
            pages[1].jpeg = testing::MakeJpeg(spec);
            rgbFile = testing::WithBytesBeforeMarkers(pages[1].jpeg, 0xD0, 0xD7,
                                                      testing::JunkBytes(100, 2));
        }
        QVERIFY(testing::WriteFile(grey, pages[0].jpeg));
        QVERIFY(testing::WriteFile(rgb, rgbFile));
        QVERIFY(testing::WriteFile(cmyk, pages[2].jpeg));
        const QString out = MakeFolder(QStringLiteral("out"));

        // The RGB page first, then the folder's grey one and the CMYK one below it.
        std::rotate(pages.begin(), pages.begin() + 1, pages.begin() + 2);
        // A relative --combine name is placed in the -o folder when one is given, otherwise in the
        // working folder, which Run sets to root_.
        const QString document = (throughFolder ? out : root_) + QStringLiteral("/doc.tiff");
        // scans holds grey.jpg and scans/below holds cmyk.jpg, so after rgb the walk gives grey,
        // then cmyk, the order pages now holds.
        const Outcome run = throughFolder
                                ? Run({"--convert", "-o", out, "--combine", "doc.tiff", rgb,
                                       root_ + QStringLiteral("/scans")})
                                : Run({"--convert", "--combine=doc.tiff", rgb, grey, cmyk});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray());
        QStringList err = Lines(run.err);
        if (strayBytes) {
            QCOMPARE(err.size(), 2);
            QCOMPARE(err.takeFirst(), QStringLiteral("orvandel: warning: ") + rgb +
                                          QStringLiteral(": converted as decoded; libjpeg "
                                                         "reported: Corrupt JPEG data: 100 "
                                                         "extraneous bytes before marker 0xd0"));
        }
        QCOMPARE(err.size(), 1);
        const QString summary =
            QStringLiteral("combined 3 pages%1 into %2 in ")
                .arg(strayBytes ? QStringLiteral(" (1 with warnings)") : QString(), document);
        // The summary ends with " s", after the run time.
        QVERIFY2(err.first().startsWith(summary) && err.first().endsWith(QStringLiteral(" s")),
                 qPrintable(err.first()));
        const QString difference = DocumentDifference(document, pages);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // 1/80 s exactly as the camera wrote it, not through a float.
        QVERIFY(testing::ReadFile(document).contains(QByteArray("\x01\0\0\0\x50\0\0\0", 8)));
        // Without -o nothing is written in out.
        QCOMPARE(EntriesBelow(out), throughFolder ? QStringList({"doc.tiff"}) : QStringList());
    }

    // One page that cannot be converted, wherever it stands, fails the whole
    // document in one line naming that page: nothing is left at OUT, and a
    // document there from before stays as it was.
    void combine_with_a_damaged_page_leaves_nothing_data() {
        QTest::addColumn<int>("damaged");    // the page
        QTest::addColumn<bool>("cutShort");  // else not a JPEG at all
        QTest::addColumn<bool>("oldDocument");
        // The rows cover each position of the damaged page, both kinds of damage, and runs with or
        // without an older document to keep.
        QTest::newRow("first_page_cut_short") << 0 << true << false;
        QTest::newRow("middle_page_cut_short_old_document_kept") << 1 << true << true;
        QTest::newRow("last_page_cut_short_old_document_kept") << 2 << true << true;
        QTest::newRow("middle_page_no_jpeg") << 1 << false << false;
        QTest::newRow("last_page_no_jpeg_old_document_kept") << 2 << false << true;
    }

    void combine_with_a_damaged_page_leaves_nothing() {
        QFETCH(int, damaged);
        QFETCH(bool, cutShort);
        QFETCH(bool, oldDocument);
        const std::vector<PageSource> pages = ThreeKindsOfPage();
        const QString out = MakeFolder(QStringLiteral("out"));
        const QString document = out + QStringLiteral("/doc.tiff");
        QStringList files;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            files << root_ + QStringLiteral("/%1.jpg").arg(page);
            QVERIFY(testing::WriteFile(files.last(), pages[page].jpeg));
        }
        QByteArray old;
        if (oldDocument) {
            // The older document is made from the intact pages before one of them is damaged, and
            // its bytes are kept for the comparison after.
            const Outcome first =
                Run(QStringList({"--convert", "-q", "--combine", document}) + files);
            QCOMPARE(first.exitCode, 0);
            old = testing::ReadFile(document);
            QVERIFY(!old.isEmpty());
        }
        const QByteArray jpeg = pages[static_cast<std::size_t>(damaged)].jpeg;
        // Two thirds of the JPEG, or plain text.
        QVERIFY(testing::WriteFile(files.at(damaged),
                                   cutShort ? jpeg.left(jpeg.size() * 2 / 3) : "not a picture"));

        const Outcome run = Run(QStringList({"--convert", "--combine", document}) + files);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        const QStringList err = Lines(run.err);
        QCOMPARE(err.size(), 1);
        const QString named = QStringLiteral("orvandel: ") + files.at(damaged) +
                              QStringLiteral(": Invalid picture: ");
        // The line names the damaged file once; the document itself is not named.
        QVERIFY2(err.first().startsWith(named) && err.first().size() > named.size() &&
                     err.first().count(root_) == 1,
                 qPrintable(err.first()));
        QCOMPARE(EntriesBelow(out), oldDocument ? QStringList({"doc.tiff"}) : QStringList());
        // Compared with old, which is empty when no older document was made.
        QCOMPARE(testing::ReadFile(document), old);
    }

    // --verify reads every TIFF back before it takes its name: the samples,
    // beside their JPEGs, into -o or combined, all pass and are counted.
    void verify_passes_on_the_samples_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("beside_each_jpeg") << "beside";
        QTest::newRow("into_the_output_folder") << "output";
        QTest::newRow("combined") << "combine";
    }

    void verify_passes_on_the_samples() {
        QFETCH(QString, mode);
        // Samples from the folder fixed by the build, sorted by name, with at least five of them.
        const QDir samples(QStringLiteral(ORVANDEL_SAMPLES));
        const QStringList names =
            samples.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        QVERIFY(names.size() >= 5);
        const QString in = MakeFolder(QStringLiteral("in"));
        const QString out = MakeFolder(QStringLiteral("out"));
        QStringList files;
        QList<QByteArray> jpegs;
        for (const QString& name : names) {
            jpegs << testing::ReadFile(samples.filePath(name));
            // Copied into in, so TIFFs made beside them land in the test's folder, not among the
            // samples.
            files << in + QLatin1Char('/') + name;
            QVERIFY(testing::WriteFile(files.last(), jpegs.last()));
        }
        QStringList arguments = {"--convert", "--verify"};
        if (mode == QStringLiteral("output")) {
            arguments << "-o" << out;
        } else if (mode == QStringLiteral("combine")) {
            arguments << "-o" << out << "--combine=doc.tiff";
        }
        const Outcome run = Run(arguments + files);
        QCOMPARE(run.exitCode, 0);
        const QStringList err = Lines(run.err);
        QCOMPARE(err.size(), 1);
        // With --verify the summary adds "verified N", equal to the converted count. When
        // combined, it says the document was verified.
        const QString summary =
            mode == QStringLiteral("combine")
                ? QStringLiteral("combined %1 pages into %2, verified, in ")
                      .arg(names.size())
                      .arg(out + QStringLiteral("/doc.tiff"))
                : QStringLiteral("converted %1, skipped 0, failed 0, verified %1 in ")
                      .arg(names.size());
        QVERIFY2(err.first().startsWith(summary) && err.first().endsWith(QStringLiteral(" s")),
                 qPrintable(err.first()));
        if (mode == QStringLiteral("combine")) {
            // The combined pages follow the files' order, the names' sorted order, which is also
            // the order of jpegs.
            const QString difference = PixelsDifference(out + QStringLiteral("/doc.tiff"), jpegs);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            return;
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString tiff = (mode == QStringLiteral("output") ? out : in) + QLatin1Char('/') +
                                 QFileInfo(names.at(i)).completeBaseName() +
                                 QStringLiteral(".tiff");
            const QString difference = PixelsDifference(tiff, {jpegs.at(i)});
            QVERIFY2(difference.isEmpty(),
                     qPrintable(names.at(i) + QStringLiteral(": ") + difference));
        }
    }

    // A byte of the TIFF flipped on its way to the disk (in the first strip's
    // data) goes unnoticed without --verify; with it the item fails naming the
    // strip, nothing of the new file is left and an old file stays as it was.
    void verify_fails_on_a_byte_changed_on_the_way_data() {
        QTest::addColumn<bool>("combine");
        QTest::addColumn<bool>("oldFile");
        QTest::addColumn<bool>("once");  // the fault does not come again
        QTest::newRow("new_file_leaves_nothing") << false << false << false;
        QTest::newRow("old_file_kept_byte_for_byte") << false << true << false;
        QTest::newRow("combined_document_leaves_nothing") << true << false << false;
        // Not hidden by writing the picture again.
        QTest::newRow("flipped_once_still_fails") << false << false << true;
    }

    void verify_fails_on_a_byte_changed_on_the_way() {
        QFETCH(bool, combine);
        QFETCH(bool, oldFile);
        QFETCH(bool, once);
        const QDir samples(QStringLiteral(ORVANDEL_SAMPLES));
        const QString in = MakeFolder(QStringLiteral("in"));
        const QString out = MakeFolder(QStringLiteral("out"));
        QStringList files;
        for (const QString& name :
             {QStringLiteral("Dusk over the lake.jpg"), QStringLiteral("Hills in grey.jpg")}) {
            files << in + QLatin1Char('/') + name;
            QVERIFY(QFile::copy(samples.filePath(name), files.last()));
        }
        if (!combine) {
            // When converted alone, only the first sample is used.
            files = files.mid(0, 1);
        }
        const QString target = out + (combine ? QStringLiteral("/doc.tiff")
                                              : QStringLiteral("/Dusk over the lake.tiff"));
        // Another picture's TIFF at the target.
        QByteArray old;
        // Another picture's TIFF is put at the target name, made from Hills in grey and renamed,
        // so it differs from anything Dusk over the lake would make.
        if (oldFile) {
            const QString grey = in + QStringLiteral("/Hills in grey.jpg");
            QCOMPARE(Run({"--convert", "-q", "-o", out, grey}).exitCode, 0);
            QVERIFY(QFile::rename(out + QStringLiteral("/Hills in grey.tiff"), target));
            old = testing::ReadFile(target);
            QVERIFY(!old.isEmpty());
        }
        QProcessEnvironment environment = Headless();
        // The preloaded library from the build changes bytes on their way to the disk; where, and
        // whether only once, is set by the variables below.
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ORVANDEL_CORRUPTING_WRITE));
        environment.insert(QStringLiteral("ORVANDEL_TEST_CORRUPT_AT"), QStringLiteral("100"));
        if (once) {
            environment.insert(QStringLiteral("ORVANDEL_TEST_CORRUPT_ONCE"), QStringLiteral("1"));
        }
        // A sanitized build's runtime would insist on coming first.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":verify_asan_link_order=0"));
        const QStringList arguments =
            QStringList({"--convert", "-o", out}) +
            (combine ? QStringList({"--combine=doc.tiff"}) : QStringList()) + files;

        // A first run without --verify into a folder of its own exits 0 with its usual summary, so
        // the changed byte goes unseen.
        const QString scratch = MakeFolder(QStringLiteral("unverified"));
        const Outcome unverified =
            Run(QStringList({"--convert", "-o", scratch}) +
                    (combine ? QStringList({"--combine=doc.tiff"}) : QStringList()) + files,
                environment);
        QCOMPARE(unverified.exitCode, 0);
        QVERIFY2(!Lines(unverified.err).isEmpty() &&
                     Lines(unverified.err)
                         .last()
                         .startsWith(combine ? QStringLiteral("combined")
                                             : QStringLiteral("converted 1,")),
                 unverified.err.constData());

        // The same run with --verify into out must fail the item.
        const Outcome run = Run(QStringList({"--verify"}) + arguments, environment);
        QCOMPARE(run.exitCode, 1);
        const QStringList err = Lines(run.err);
        QVERIFY(!err.isEmpty());
        const QString failure = QStringLiteral("orvandel: ") + target +
                                QStringLiteral(
                                    ": Path/File access error: the TIFF read back differs from the "
                                    "decoded picture in strip 0");
        // The failure names the target and strip 0, where the changed byte lies.
        QVERIFY2(err.first().startsWith(failure), qPrintable(err.first()));
        if (!combine) {
            // When converted alone, the summary counts the item as failed and none as verified.
            QVERIFY2(err.last().startsWith(
                         QStringLiteral("converted 0, skipped 0, failed 1, verified 0 in ")),
                     qPrintable(err.last()));
        }
        // Only the old file if there was one, otherwise nothing: the new file is not left.
        QCOMPARE(EntriesBelow(out),
                 oldFile ? QStringList({QFileInfo(target).fileName()}) : QStringList());
        QCOMPARE(testing::ReadFile(target), old);
    }

    // With -n a complete document at OUT, every page of it, is left alone;
    // one cut short, or whose last page runs past its end, is made again.
    void combine_no_clobber_skips_only_a_complete_document_data() {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("complete_document_is_skipped") << "complete" << true;
        QTest::newRow("document_cut_short_is_made_again") << "cut" << false;
        QTest::newRow("document_whose_last_strip_runs_past_its_end_is_made_again")
            << "last_strip_past_end" << false;
    }

    void combine_no_clobber_skips_only_a_complete_document() {
        QFETCH(QString, existing);
        QFETCH(bool, skipped);
        const std::vector<PageSource> pages = ThreeKindsOfPage();
        QStringList files;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            files << root_ + QStringLiteral("/%1.jpg").arg(page);
            QVERIFY(testing::WriteFile(files.last(), pages[page].jpeg));
        }
        const QString document = root_ + QStringLiteral("/doc.tiff");
        // A complete document is made first, and whole keeps its bytes.
        QCOMPARE(Run(QStringList({"--convert", "-q", "--combine", document}) + files).exitCode, 0);
        const QByteArray whole = testing::ReadFile(document);
        QByteArray there = whole;
        if (existing == QStringLiteral("cut")) {
            // Cut short by 100 bytes at its end.
            there = whole.left(whole.size() - 100);
        } else if (existing == QStringLiteral("last_strip_past_end")) {
            // Every directory whole, but the last page's strip starts at the file's last byte.
            there = WithLastStripPastTheEnd(whole);
        }
        // WithLastStripPastTheEnd returns an empty array when it could not change the file.
        QVERIFY(!there.isEmpty());
        QVERIFY(testing::WriteFile(document, there));

        const Outcome run = Run(QStringList({"--convert", "-n", "--combine", document}) + files);
        // Exit 0 whether the document was skipped or made again.
        QCOMPARE(run.exitCode, 0);
        const QStringList err = Lines(run.err);
        QCOMPARE(err.size(), 1);
        const QString summary = skipped ? QStringLiteral("skipped, complete already: ")
                                        : QStringLiteral("combined 3 pages into ");
        QVERIFY2(err.first().startsWith(summary + document + QStringLiteral(" in ")),
                 qPrintable(err.first()));
        // A skipped document keeps what was there. One made again is byte for byte the first
        // document.
        QCOMPARE(testing::ReadFile(document), skipped ? there : whole);
        const QString difference = DocumentDifference(document, pages);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // What `sha256sum -c` says of the manifest, run in the manifest's folder as
    // a user would check it: its exit status and its lines.
    std::pair<int, QStringList> ChecksumCheck(const QString& manifest) const {
        QProcess check;
        // Run in the manifest's folder, so relative names in it resolve as they would for a user
        // there.
        check.setWorkingDirectory(QFileInfo(manifest).path());
        check.start(QStringLiteral("sha256sum"),
                    {QStringLiteral("-c"), QFileInfo(manifest).fileName()});
        // A minute without an answer gives status -1 and no lines.
        if (!check.waitForFinished(60000)) {
            return {-1, {}};
        }
        return {check.exitCode(), Lines(check.readAllStandardOutput())};
    }

    void manifest_lists_every_tiff_for_sha256sum_data() {
        QTest::addColumn<QString>("manifestFolder");  // relative to the test's folder
        QTest::addColumn<QString>("listedPrefix");    // how each name begins in it
        // In out the names are bare; from sums/deeper they lead up two folders into out.
        QTest::newRow("beside_the_outputs") << "out"
                                            << "";
        QTest::newRow("in_another_folder") << "sums/deeper"
                                           << "../../out/";
    }

    // Each TIFF the run completed is listed once, names with a space, a
    // backslash or a newline among them, and sha256sum checks them all.
    void manifest_lists_every_tiff_for_sha256sum() {
        QFETCH(QString, manifestFolder);
        QFETCH(QString, listedPrefix);
        // A space, a backslash and a newline; the last two need the escaped line form that
        // sha256sum reads.
        const QStringList names = {"plain", "with space", "back\\slash", "new\nline"};
        QVERIFY(QDir().mkpath(Tree(QString())));
        int width = 16;
        for (const QString& name : names) {
            QVERIFY(testing::WriteFile(Tree(name + QStringLiteral(".jpg")), Photo(width += 8)));
        }
        const QString out = MakeFolder(QStringLiteral("out"));
        // MakeFolder returns the path it made, sums/deeper included.
        const QString manifest = MakeFolder(manifestFolder) + QStringLiteral("/run.sha256");

        const Outcome run =
            Run({"--convert", "-q", "-o", out, "--manifest", manifest, Tree(QString())});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        const QByteArray written = testing::ReadFile(manifest);
        // One line per TIFF, since the newline inside a name is written escaped, not as a line
        // break.
        QCOMPARE(written.count('\n'), names.size());
        for (const QString& name : names) {
            QVERIFY2(QFile::exists(out + QLatin1Char('/') + name + QStringLiteral(".tiff")),
                     qPrintable(name));
        }
        // Two spaces separate the sum from the name, the text-mode form sha256sum -c reads.
        QVERIFY2(written.contains("  " + listedPrefix.toUtf8() + "plain.tiff\n"),
                 written.constData());
        QVERIFY2(written.contains("\n\\"), written.constData());  // an escaped line begins with "\"
        const auto [status, lines] = ChecksumCheck(manifest);
        QCOMPARE(status, 0);
        QCOMPARE(lines.size(), names.size());
        for (const QString& line : lines) {
            QVERIFY2(line.endsWith(QStringLiteral(": OK")), qPrintable(line));
        }
        // A TIFF changed afterwards no longer passes: the sums are the files' own.
        QFile changed(out + QStringLiteral("/plain.tiff"));
        QVERIFY(changed.open(QIODevice::Append));
        QVERIFY(changed.write("x", 1) == 1);
        changed.close();
        // A byte appended to plain.tiff makes sha256sum -c report a mismatch and exit 1.
        QCOMPARE(ChecksumCheck(manifest).first, 1);
    }

    void manifest_replaces_only_a_manifest_data() {
        QTest::addColumn<QByteArray>("there");  // null: no file
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("refusal");
        const QString sums = QStringLiteral("run.sha256");
        const QByteArray notManifest = "is not a checksum manifest";
        // An empty but non-null QByteArray makes the slot write an empty file, while QByteArray()
        // stays null, so no file is made.
        QTest::newRow("nothing") << QByteArray() << true << sums << QByteArray();
        QTest::newRow("an_empty_file") << QByteArray("") << true << sums << QByteArray();
        // An older manifest: a 64-character sum, two spaces and a name on each line, the second
        // line escaped.
        QTest::newRow("an_older_manifest")
            << QByteArray(64, 'a') + "  old.tiff\n\\" + QByteArray(64, 'b') + "  a\\\\b.tiff\n"
            << true << sums << QByteArray();
        QTest::newRow("notes") << QByteArray("keep these notes\n") << false << sums << notManifest;
        // A manifest followed by a line of another form is refused as not a manifest.
        QTest::newRow("a_manifest_with_a_line_more") << QByteArray(64, 'c') + "  x.tiff\nnotes\n"
                                                     << false << sums << notManifest;
        QTest::newRow("a_tiff") << QByteArray("II*\0\x08\0\0\0", 8) << false << sums << notManifest;
        // Here the manifest path is the very TIFF this run makes.
        QTest::newRow("the_tiff_this_run_makes")
            << QByteArray() << false << QStringLiteral("a.tiff")
            << QByteArray("it is the TIFF file of");
    }

    // FILE is checked before anything is converted: what is not a manifest
    // is left as it was and the run does not start (exit 2).
    void manifest_replaces_only_a_manifest() {
        QFETCH(QByteArray, there);
        QFETCH(bool, replaced);
        QFETCH(QString, name);
        QFETCH(QByteArray, refusal);
        QVERIFY(QDir().mkpath(Tree(QString())));
        QVERIFY(testing::WriteFile(Tree(QStringLiteral("a.jpg")), Photo(40)));
        const QString out = MakeFolder(QStringLiteral("out"));
        const QString manifest = out + QLatin1Char('/') + name;
        // isNull, not isEmpty, tells "no file" from "an empty file".
        if (!there.isNull()) {
            QVERIFY(testing::WriteFile(manifest, there));
        }

        const Outcome run =
            Run({"--convert", "-q", "-o", out, "--manifest", manifest, Tree(QString())});
        if (replaced) {
            QCOMPARE(run.exitCode, 0);
            // Replaced means the new manifest lists exactly a.tiff, which checks OK.
            QCOMPARE(ChecksumCheck(manifest),
                     std::make_pair(0, QStringList({QStringLiteral("a.tiff: OK")})));
        } else {
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains(refusal), run.err.constData());
            // A refused manifest is left as it was, and nothing appears where nothing was.
            QCOMPARE(QFile::exists(manifest), !there.isNull());
            if (!there.isNull()) {
                QCOMPARE(testing::ReadFile(manifest), there);
            }
            // Refused before anything was converted, so there is no a.tiff, unless the manifest's
            // own name is a.tiff, already checked to be absent.
            QVERIFY(manifest.endsWith(QStringLiteral("a.tiff")) ||
                    !QFile::exists(out + QStringLiteral("/a.tiff")));
        }
    }

    // With -n, what was left alone is not listed; what this run completed is.
    void manifest_leaves_out_what_no_clobber_left_alone() {
        QVERIFY(QDir().mkpath(Tree(QString())));
        QVERIFY(testing::WriteFile(Tree(QStringLiteral("a.jpg")), Photo(40)));
        const QString out = MakeFolder(QStringLiteral("out"));
        // A first run makes a.tiff, and b.jpg is added only after it.
        QCOMPARE(Run({"--convert", "-q", "-o", out, Tree(QString())}).exitCode, 0);
        QVERIFY(testing::WriteFile(Tree(QStringLiteral("b.jpg")), Photo(48)));
        const QString manifest = out + QStringLiteral("/run.sha256");

        const Outcome run =
            Run({"--convert", "-n", "-o", out, "--manifest", manifest, Tree(QString())});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.startsWith("converted 1, skipped 1, failed 0"), run.err.constData());
        // Only b.tiff, made by this run, is listed.
        QCOMPARE(ChecksumCheck(manifest),
                 std::make_pair(0, QStringList({QStringLiteral("b.tiff: OK")})));
    }

    // A combined document is listed as one file.
    void manifest_lists_a_combined_document() {
        QVERIFY(QDir().mkpath(Tree(QString())));
        QVERIFY(testing::WriteFile(Tree(QStringLiteral("a.jpg")), Photo(40)));
        QVERIFY(testing::WriteFile(Tree(QStringLiteral("b.jpg")), Photo(48)));
        const QString out = MakeFolder(QStringLiteral("out"));
        // The manifest is in root_, so the document is listed relative to it as out/doc.tiff.
        const QString manifest = root_ + QStringLiteral("/run.sha256");
        const Outcome run = Run({"--convert", "-q", "-o", out, "--combine", "doc.tiff",
                                 "--manifest", manifest, Tree(QString())});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(ChecksumCheck(manifest),
                 std::make_pair(0, QStringList({QStringLiteral("out/doc.tiff: OK")})));
    }

private:
    // The program with its standard error on a pseudo-terminal, 200 columns wide
    // unless told.
    struct TerminalRun {
        // The arguments are given as bytes, exactly as the program receives them.
        TerminalRun(const QByteArrayList& arguments, const QProcessEnvironment& environment,
                    unsigned short columns = 200) {
            // 24 rows and the given number of columns, the width the progress line must fit.
            winsize size{};
            size.ws_row = 24;
            size.ws_col = columns;
            int terminal = -1;
            int outPipe[2] = {-1, -1};
            // On failure pid stays -1, which started() reports, and descriptors that were not
            // opened stay -1.
            if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0 ||
                ::pipe2(outPipe, O_CLOEXEC) != 0) {
                return;
            }
            outRead = outPipe[0];
            ExecStrings argv = ExecStrings::Command(kProgram, arguments);
            ExecStrings envp = ExecStrings::Environment(environment);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // Standard output goes to the pipe and standard error to the terminal's slave side.
            // dup2 clears close-on-exec on the copy, so these survive exec while the original pipe
            // descriptors close.
            posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
            // The master is the test's end and is closed in the child.
            posix_spawn_file_actions_addclose(&actions, master);
            // argv.data()[0] is the program's path. Both ExecStrings stay alive until posix_spawn
            // returns.
            if (::posix_spawn(&pid, argv.data()[0], &actions, nullptr, argv.data(), envp.data()) !=
                0) {
                pid = -1;
            }
            // The parent then closes its copies of the slave side and of the pipe's write end, so
            // reads from the master end once the program exits and reads from the pipe reach end
            // of file.
            posix_spawn_file_actions_destroy(&actions);
            ::close(terminal);
            ::close(outPipe[1]);
        }
        // A program still running when the object goes is killed and reaped, so no slot leaves one
        // behind.
        ~TerminalRun() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            ::close(master);
            ::close(outRead);
        }
        TerminalRun(const TerminalRun&) = delete;
        TerminalRun& operator=(const TerminalRun&) = delete;

        bool started() const { return pid > 0; }

        // Reads what the terminal shows until the text appears or the program ends.
        bool waitForText(const QByteArray& wanted) {
            // Waits at most two minutes. A closed terminal ends the wait early, and the result
            // says whether the text came.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!text.contains(wanted) && std::chrono::steady_clock::now() < deadline) {
                if (!readTerminal(100)) {
                    break;
                }
            }
            return text.contains(wanted);
        }

        // Waits for the program's end, keeping what it shows; its wait status.
        int finish() {
            // Reads the terminal until the program's side closes, keeping everything in text. It
            // then reaps the program and sets pid to -1, so the destructor does not kill it.
            while (readTerminal(100)) {
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = -1;
            char buffer[4096];
            ssize_t got = 0;
            // Standard output is read only after exit, through to end of file.
            while ((got = ::read(outRead, buffer, sizeof buffer)) > 0) {
                out.append(buffer, got);
            }
            return status;
        }

        // False once the terminal is closed on the program's side.
        bool readTerminal(int timeoutMs) {
            // A poll that times out returns true: the terminal is still open and simply had
            // nothing new.
            pollfd wait{master, POLLIN, 0};
            if (::poll(&wait, 1, timeoutMs) <= 0) {
                return true;
            }
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            // On Linux a read from the master fails once every slave descriptor is closed, which
            // ends the reading.
            if (got <= 0) {
                return false;
            }
            text.append(buffer, got);
            return true;
        }

        // text holds everything the terminal showed, and out holds standard output, filled by
        // finish.
        pid_t pid = -1;
        int master = -1;
        int outRead = -1;
        QByteArray text;
        QByteArray out;
    };

    QString Tree(const QString& relative) const {
        // Tree(QString()) is the tree's root itself, without a trailing slash, as EntriesBelow and
        // the runs expect.
        return relative.isEmpty() ? root_ + QStringLiteral("/tree")
                                  : root_ + QStringLiteral("/tree/") + relative;
    }

    QString MakeFolder(const QString& name) const {
        const QString path = root_ + QLatin1Char('/') + name;
        // Creates any missing parents and returns the path, or an empty string on failure, on
        // which any later write into it fails.
        return QDir().mkpath(path) ? path : QString();
    }

    // No display of any kind, and a home and settings folder of the test's own.
    QProcessEnvironment Headless() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With no display variables and no forced platform, the window cannot start unless a slot
        // passes -platform itself.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(QString::fromLatin1(name));
        }
        // HOME and XDG_CONFIG_HOME inside home_ keep settings out of the real home and let slots
        // see any settings that were written.
        environment.insert(QStringLiteral("HOME"), home_);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/.config"));
        return environment;
    }

    // The program started with the descriptors given closed, standard error
    // (where open) into the file.
    struct SpawnedRun {
        SpawnedRun(const QString& program, const QByteArrayList& arguments,
                   const QProcessEnvironment& environment, const QList<int>& closed,
                   const QString& errors) {
            // Created if needed but neither truncated nor opened for appending, so callers empty
            // the file first.
            const platform::FileDescriptor errorFile(::open(QFile::encodeName(errors).constData(),
                                                            O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            ExecStrings argv = ExecStrings::Command(program, arguments);
            ExecStrings envp = ExecStrings::Environment(environment);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // The dup2 comes before the closes, and file actions run in order. When standard error
            // is among the closed descriptors, the close undoes the dup2 and the program starts
            // with it closed.
            posix_spawn_file_actions_adddup2(&actions, errorFile.get(), STDERR_FILENO);
            for (const int descriptor : closed) {
                posix_spawn_file_actions_addclose(&actions, descriptor);
            }
            if (::posix_spawn(&pid, argv.data()[0], &actions, nullptr, argv.data(), envp.data()) !=
                0) {
                pid = -1;
            }
            posix_spawn_file_actions_destroy(&actions);
        }
        ~SpawnedRun() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        SpawnedRun(const SpawnedRun&) = delete;
        SpawnedRun& operator=(const SpawnedRun&) = delete;

        // Waits for the program's end; its wait status.
        int finish() {
            // Setting pid to -1 afterwards keeps the destructor from killing a process already
            // reaped.
            int status = -1;
            ::waitpid(pid, &status, 0);
            pid = -1;
            return status;
        }

        pid_t pid = -1;
    };

    Outcome Run(const QStringList& arguments,
                const std::optional<QProcessEnvironment>& environment = std::nullopt) const {
        QProcess process;
        // Headless unless the slot passes its own environment, with root_ always as the working
        // folder, so relative names land there.
        process.setProcessEnvironment(environment.value_or(Headless()));
        process.setWorkingDirectory(root_);
        process.start(kProgram, arguments);
        Outcome outcome;
        // Two minutes at most. A program that times out or dies by a signal gives the default
        // Outcome, with exit code -1.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            return outcome;
        }
        outcome.exitCode = process.exitCode();
        outcome.out = process.readAllStandardOutput();
        outcome.err = process.readAllStandardError();
        return outcome;
    }

    // Replaced by init for every test function and data row; destroyed with the test object, which
    // removes the last folder.
    std::unique_ptr<QTemporaryDir> dir_;
    QString root_;
    QString home_;
};

// The test itself runs with a QCoreApplication and no GUI; any window tested belongs to the
// program it starts.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
