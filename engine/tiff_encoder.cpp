#include "engine/tiff_encoder.h"

#include "engine/metadata_writer.h"
#include "engine/tiff_io.h"
#include "engine/tiff_strips.h"
#include "platform/file_descriptor.h"
#include "platform/output_file.h"
#include "platform/runtime_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace engine {

namespace {

bool SetMetadataTags(TIFF* tif, const Picture& picture) {
    bool ok = true;
    if (!picture.iccProfile.empty()) {
        ok = ok && TIFFSetField(tif, TIFFTAG_ICCPROFILE,
                                static_cast<std::uint32_t>(picture.iccProfile.size()),
                                picture.iccProfile.data()) == 1;
    }
    // TIFF 6.0 requires all three in every file.
    ok = ok &&
         TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(picture.resolution.x)) == 1 &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(picture.resolution.y)) == 1 &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT,
                      static_cast<std::uint16_t>(picture.resolution.unit)) == 1;
    if (picture.orientation) {
        ok = ok && TIFFSetField(tif, TIFFTAG_ORIENTATION, *picture.orientation) == 1;
    }
    return ok;
}

void WriteRawStrips(TIFF* tif, const TiffStrips& strips, const TiffMessages& messages) {
    for (tstrip_t strip = 0; strip < strips.strips.size(); ++strip) {
        const std::vector<std::uint8_t>& bytes = strips.strips[strip];
        if (TIFFWriteRawStrip(tif, strip, const_cast<std::uint8_t*>(bytes.data()),
                              static_cast<tmsize_t>(bytes.size())) < 0) {
            ThrowTiffFailure(messages, "cannot write the TIFF data");
        }
    }
}

// The picture's strips, compressed here when it holds pixels instead.
const TiffStrips& StripsOf(const Picture& picture, TiffStrips& compressed) {
    return picture.tiffStrips.empty() ? (compressed = CompressPixels(picture)) : picture.tiffStrips;
}

// What a TIFF states before its strips: layout, profile, resolution,
// orientation and the camera's tags of the first directory.
void SetPictureTags(TIFF* tif, const StripLayout& layout, const Picture& picture,
                    const CameraTags& camera, const TiffMessages& messages) {
    SetLayoutTags(tif, layout, messages);
    if (!SetMetadataTags(tif, picture)) {
        ThrowTiffFailure(messages, "cannot set the TIFF tags");
    }
    camera.setInFirstDirectory(tif);
}

// After the strips: the first directory (or the page's), then the EXIF and
// GPS directories.
void WriteDirectories(TIFF* tif, const CameraTags& camera, const TiffMessages& messages,
                      tdir_t page = 0) {
    if (TIFFWriteDirectory(tif) != 1) {
        ThrowTiffFailure(messages, "cannot finish the TIFF");
    }
    if (!camera.writeDirectories(tif, page)) {
        ThrowTiffFailure(messages, "cannot write the EXIF and GPS directories");
    }
}

// A page of a document of several states its place among them, so that a
// reader shows it as a page rather than as another picture; none for one
// picture alone (count 0).
void SetPageTags(TIFF* tif, std::uint32_t page, std::uint32_t count, const TiffMessages& messages) {
    if (count == 0) {
        return;
    }
    bool ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, std::uint32_t{FILETYPE_PAGE}) == 1;
    // PageNumber holds 16 bits.
    if (count <= std::numeric_limits<std::uint16_t>::max()) {
        ok = ok && TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(page),
                                static_cast<std::uint16_t>(count)) == 1;
    }
    if (!ok) {
        ThrowTiffFailure(messages, "cannot set the TIFF tags");
    }
}

// The picture's profile and camera metadata, which its first directory and the
// EXIF and GPS directories carry.
std::uint64_t MetadataBytesOf(const Picture& picture) {
    return std::uint64_t{picture.iccProfile.size()} + picture.camera.exif.size() +
           picture.camera.xmp.size() + picture.camera.photoshop.size();
}

// The camera's values still need CameraTags::correctWrittenValues once the
// TIFF is closed.
void WriteTiff(TIFF* tif, const Picture& picture, const CameraTags& camera,
               const TiffMessages& messages) {
    if (picture.isEmpty()) {
        ThrowTiffFailure(messages, "there is no picture to write");
    }
    const StripLayout layout = StripLayout::Of(picture);
    TiffStrips compressed;
    const TiffStrips& strips = StripsOf(picture, compressed);
    if (strips.strips.size() != layout.stripCount()) {
        ThrowTiffFailure(messages, "the picture's strips do not cover it");
    }
    SetPictureTags(tif, layout, picture, camera, messages);
    WriteRawStrips(tif, strips, messages);
    WriteDirectories(tif, camera, messages);
}

// A file shorter than the header is taken as if zero bytes followed it.
bool StartsLikeTiff(const QByteArray& head) {
    constexpr std::array<std::array<char, 4>, 4> kSignatures = {{
        {'I', 'I', 42, 0},  // little-endian TIFF
        {'M', 'M', 0, 42},  // big-endian TIFF
        {'I', 'I', 43, 0},  // BigTIFF
        {'M', 'M', 0, 43},
    }};
    std::array<char, 4> start{};
    std::copy_n(head.begin(), std::min<qsizetype>(head.size(), 4), start.begin());
    return std::find(kSignatures.begin(), kSignatures.end(), start) != kSignatures.end();
}

// The strip of the page that reads back otherwise than its rows were hashed,
// in words; none when every strip of every page is as it was.
std::optional<QString> FirstDifference(int fd,
                                       const std::vector<std::vector<std::uint64_t>>& rowHashes,
                                       TiffMessages& messages) {
    const auto where = [&rowHashes](std::size_t page, std::uint32_t strip) {
        return rowHashes.size() > 1 ? QStringLiteral("strip %1 of page %2").arg(strip).arg(page + 1)
                                    : QStringLiteral("strip %1").arg(strip);
    };
    platform::FileDescriptor own(::dup(fd));
    if (!own || ::lseek(own.get(), 0, SEEK_SET) != 0) {
        return QStringLiteral("the TIFF could not be read back");
    }
    const auto options = CollectingOptions(messages);
    // "m": no mapping, every strip is read from the file.
    TiffHandle tif(TIFFFdOpenExt(own.get(), "verified", "rm", options.get()));
    if (!tif) {
        return QStringLiteral("the TIFF could not be read back: ") + messages.lastError;
    }
    own.release();  // libtiff closes it with the TIFF
    std::vector<std::uint8_t> rows;
    for (std::size_t page = 0; page < rowHashes.size(); ++page) {
        if (page > 0 && TIFFReadDirectory(tif.get()) != 1) {
            return QStringLiteral("the TIFF read back lacks page %1").arg(page + 1);
        }
        const std::vector<std::uint64_t>& hashes = rowHashes[page];
        if (TIFFNumberOfStrips(tif.get()) != hashes.size()) {
            return QStringLiteral("the TIFF read back has another number of strips");
        }
        rows.resize(static_cast<std::size_t>(TIFFStripSize(tif.get())));
        for (std::uint32_t strip = 0; strip < hashes.size(); ++strip) {
            const tmsize_t read = TIFFReadEncodedStrip(tif.get(), strip, rows.data(),
                                                       static_cast<tmsize_t>(rows.size()));
            if (read < 0) {
                return QStringLiteral("the TIFF read back cannot be read in ") + where(page, strip);
            }
            const std::span<const std::uint8_t> got(rows.data(), static_cast<std::size_t>(read));
            if (RowsHash(got) != hashes[strip]) {
                return QStringLiteral("the TIFF read back differs from the decoded picture in ") +
                       where(page, strip);
            }
        }
    }
    return std::nullopt;
}

platform::OutputFileOptions AsTiffOutput(platform::OutputFileOptions options) {
    options.kind = TiffOutputKind();
    return options;
}

}  // namespace

platform::OutputKind TiffOutputKind() {
    return {QStringLiteral("TIFF"), 4, StartsLikeTiff};
}

constexpr std::uint64_t kWriteBackBytes = 256 << 10;

struct TiffFileWriter::State {
    State(const QString& target, const platform::OutputFileOptions& options)
        : output(target, AsTiffOutput(options)) {}

    platform::OutputFile output;
    TiffMessages messages;
    std::unique_ptr<BufferedTiffFile> file;
    TiffHandle tif;
    std::optional<StripLayout> layout;
    std::unique_ptr<CameraTags> camera;
    // A document's pages before the one being written, and the number of all.
    std::vector<std::unique_ptr<CameraTags>> earlierPages;
    std::uint32_t pageCount = 0;
    TiffFormat format = TiffFormat::Classic;
    std::uint32_t stripsWritten = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesFlushed = 0;
    std::optional<platform::RuntimeError> failure;
    bool complete = false;
    bool finished = false;
    bool verify = false;
    bool verified = false;
    bool provedDifferent = false;
    // Of every page written, its strips' hashes, for verify.
    std::vector<std::vector<std::uint64_t>> rowHashes;
};

TiffFileWriter::TiffFileWriter(const QString& target, const platform::OutputFileOptions& options)
    : state_(std::make_unique<State>(target, options)) {}

TiffFileWriter::~TiffFileWriter() = default;

TiffFormat TiffFormatOf(const Picture& picture) {
    return TiffFormatFor(StripLayout::Of(picture), MetadataBytesOf(picture));
}

TiffFormat TiffFormatOfPages(std::span<const Picture> pages) {
    std::uint64_t most = 0;
    for (const Picture& page : pages) {
        most += MostTiffBytes(StripLayout::Of(page), MetadataBytesOf(page));
    }
    return most <= std::numeric_limits<std::uint32_t>::max() ? TiffFormat::Classic
                                                             : TiffFormat::Big;
}

void TiffFileWriter::setPageCount(std::uint32_t pages) {
    state_->pageCount = pages;
}

void TiffFileWriter::begin(const Picture& header) {
    begin(header, TiffFormatOf(header));
}

void TiffFileWriter::begin(const Picture& header, TiffFormat format) {
    State& s = *state_;
    try {
        s.file = std::make_unique<BufferedTiffFile>(s.output.descriptor());
        s.tif = s.file->open(s.messages, format);
        s.format = format;
        s.layout = StripLayout::Of(header);
        s.camera = std::make_unique<CameraTags>(header, format);
        // keep() tells errno: only a failing call's own, never one left over.
        errno = 0;
        SetPictureTags(s.tif.get(), *s.layout, header, *s.camera, s.messages);
        SetPageTags(s.tif.get(), 0, s.pageCount, s.messages);
    } catch (const platform::RuntimeError& error) {
        keep(error);
    }
}

namespace {

// The page being written, whose strips must all be there before it is closed.
template <typename State>
tdir_t CheckPageCovered(const State& s) {
    if (!s.layout || s.stripsWritten != s.layout->stripCount()) {
        ThrowTiffFailure(s.messages, "the picture's strips do not cover it");
    }
    return static_cast<tdir_t>(s.earlierPages.size());
}

}  // namespace

void TiffFileWriter::addPage(const Picture& header) {
    State& s = *state_;
    if (s.failure) {
        return;
    }
    try {
        // keep() tells errno: only a failing call's own, never one left over.
        errno = 0;
        const tdir_t page = CheckPageCovered(s);
        if (page + 1 >= s.pageCount) {
            ThrowTiffFailure(s.messages, "the document has more pages than it was begun with");
        }
        WriteDirectories(s.tif.get(), *s.camera, s.messages, page);
        s.earlierPages.push_back(std::move(s.camera));
        s.layout = StripLayout::Of(header);
        s.camera = std::make_unique<CameraTags>(header, s.format);
        s.stripsWritten = 0;
        errno = 0;
        SetPictureTags(s.tif.get(), *s.layout, header, *s.camera, s.messages);
        SetPageTags(s.tif.get(), page + 1, s.pageCount, s.messages);
    } catch (const platform::RuntimeError& error) {
        keep(error);
    }
}

void TiffFileWriter::writeStrip(std::uint32_t strip, std::span<const std::uint8_t> bytes) {
    State& s = *state_;
    if (s.failure) {
        return;
    }
    try {
        // errno tells a failing write's reason: disk full, read-only, ...
        errno = 0;
        if (!s.tif || strip != s.stripsWritten) {
            ThrowTiffFailure(s.messages, "the picture's strips came out of order");
        }
        if (TIFFWriteRawStrip(s.tif.get(), strip, const_cast<std::uint8_t*>(bytes.data()),
                              static_cast<tmsize_t>(bytes.size())) < 0) {
            s.output.fail(errno, s.messages.lastError);
        }
        ++s.stripsWritten;
        s.bytesWritten += bytes.size();
        handToDisk(kWriteBackBytes);
        if (s.stripsWritten == s.layout->stripCount() && !s.file->flush()) {
            s.output.fail(errno);
        }
    } catch (const platform::RuntimeError& error) {
        keep(error);
    }
}

void TiffFileWriter::handToDisk(std::uint64_t atLeast) {
    // Every file is synced before it takes its name; handing its data to the
    // disk as they come leaves that sync little to wait for.
    State& s = *state_;
    if (s.bytesWritten - s.bytesFlushed >= atLeast) {
        if (!s.file->flush()) {
            s.output.fail(errno);
        }
        // From where the last hand-over began: what came before is on its way.
        ::sync_file_range(s.output.descriptor(), static_cast<off64_t>(s.bytesFlushed), 0,
                          SYNC_FILE_RANGE_WRITE);
        s.bytesFlushed = s.bytesWritten;
    }
}

void TiffFileWriter::complete() {
    State& s = *state_;
    if (s.complete || s.failure) {
        return;
    }
    try {
        errno = 0;
        const tdir_t page = CheckPageCovered(s);
        if (s.pageCount > 0 && page + 1 != s.pageCount) {
            ThrowTiffFailure(s.messages, "the document has fewer pages than it was begun with");
        }
        handToDisk(1);
        // A directory libtiff refuses for its own reasons (a bad value, its
        // memory) is told by libtiff's message, not by what errno held before.
        errno = 0;
        WriteDirectories(s.tif.get(), *s.camera, s.messages, page);
        errno = 0;
        if (TIFFFlush(s.tif.get()) != 1) {
            s.output.fail(errno, s.messages.lastError);
        }
        s.tif.reset();
        if (!s.file->flush()) {
            s.output.fail(errno);
        }
        // libtiff has placed every value; the camera's own are set exactly now.
        DescriptorByteFile file(s.output.descriptor());
        errno = 0;
        bool corrected = s.camera->correctWrittenValues(file, page);
        for (std::uint32_t earlier = 0; corrected && earlier < page; ++earlier) {
            corrected = s.earlierPages[earlier]->correctWrittenValues(file, earlier);
        }
        if (!corrected) {
            s.output.fail(errno, QStringLiteral("cannot correct the camera's values in the TIFF"));
        }
        s.output.syncData();
        if (s.verify) {
            readBack();
        }
        s.complete = true;
    } catch (const platform::RuntimeError& error) {
        keep(error);
    }
}

void TiffFileWriter::verifyOnComplete() {
    state_->verify = true;
}

void TiffFileWriter::keepRowHashes(std::vector<std::uint64_t> hashes) {
    state_->rowHashes.push_back(std::move(hashes));
}

bool TiffFileWriter::verified() const {
    return state_->verified;
}

bool TiffFileWriter::provedDifferent() const {
    return state_->provedDifferent;
}

void TiffFileWriter::readBack() {
    State& s = *state_;
    const std::uint32_t pages = std::max<std::uint32_t>(1, s.pageCount);
    if (s.rowHashes.size() != pages) {
        fail(QStringLiteral("the picture's strips were not all kept to verify the TIFF"));
    }
    // The data are synced: what is read now comes from the disk wherever the
    // file system lets its cached pages go.
    ::posix_fadvise(s.output.descriptor(), 0, 0, POSIX_FADV_DONTNEED);
    errno = 0;
    TiffMessages messages;
    const std::optional<QString> difference =
        FirstDifference(s.output.descriptor(), s.rowHashes, messages);
    if (difference) {
        s.provedDifferent = true;
        fail(*difference);
    }
    s.verified = true;
}

void TiffFileWriter::finish() {
    State& s = *state_;
    if (s.finished) {
        fail(QStringLiteral("the picture was written already"));
    }
    s.finished = true;
    complete();
    if (s.failure) {
        throw *s.failure;
    }
    s.output.commit();
}

void TiffFileWriter::abandon() {
    State& s = *state_;
    // libtiff and the buffer still name the descriptor: they go before it closes.
    s.tif.reset();
    s.file.reset();
    s.output.abandon();
    if (!s.finished && !s.failure) {
        try {
            fail(QStringLiteral("the picture's file was given up"));
        } catch (const platform::RuntimeError& error) {
            s.failure = error;
        }
    }
}

bool TiffFileWriter::failed() const {
    return state_->failure.has_value();
}

const QString& TiffFileWriter::target() const {
    return state_->output.target();
}

bool TiffFileWriter::leadsWhereItBegan() const {
    return state_->output.leadsWhereItBegan();
}

void TiffFileWriter::fail(const QString& reason) const {
    state_->output.fail(0, reason);
}

void TiffFileWriter::keep(const platform::RuntimeError& error) {
    State& s = *state_;
    if (s.failure) {
        return;
    }
    // A failure of the file itself already names it; one of libtiff names it here.
    if (error.file() == platform::ErrorFile::written) {
        s.failure = error;
        return;
    }
    try {
        s.output.fail(errno, error.description());
    } catch (const platform::RuntimeError& named) {
        s.failure = named;
    }
}

void WriteTiffFile(const Picture& picture, const QString& target,
                   platform::OutputFileOptions options) {
    if (picture.tiffFile && picture.tiffFile->target() == target) {
        picture.tiffFile->finish();
        return;
    }
    options.source = picture.sourceFile;
    TiffFileWriter writer(target, options);
    if (picture.tiffTargetRefused) {
        writer.fail(QStringLiteral("it could not be written when the picture was read"));
    }
    if (picture.isEmpty() || picture.tiffFile) {
        writer.fail(QStringLiteral("there is no picture to write"));
    }
    TiffStrips compressed;
    const TiffStrips& strips = StripsOf(picture, compressed);
    writer.begin(picture);
    for (std::uint32_t strip = 0; strip < strips.strips.size(); ++strip) {
        writer.writeStrip(strip, strips.strips[strip]);
    }
    writer.finish();
}

std::vector<std::uint8_t> EncodeTiff(const Picture& picture) {
    MemoryFile file;
    TiffMessages messages;
    const TiffFormat format = TiffFormatOf(picture);
    const CameraTags camera(picture, format);
    TiffHandle tif = OpenMemoryTiff(file, WriteModeOf(format), messages);
    WriteTiff(tif.get(), picture, camera, messages);
    tif.reset();
    MemoryByteFile written(file.bytes);
    if (!camera.correctWrittenValues(written)) {
        ThrowTiffFailure(messages, "cannot correct the camera's values in the TIFF");
    }
    return std::move(file.bytes);
}

}  // namespace engine
