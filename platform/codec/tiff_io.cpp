/*
 * Connects libtiff to the program's error reporting and to an in-memory file. CollectingOptions
 * installs handlers that keep libtiff's last error text in a TiffMessages and drop warnings, and
 * ThrowTiffFailure adds that text to a RuntimeError. OpenMemoryTiff opens a TIFF over a MemoryFile
 * through callbacks that read, write and seek in its byte vector. The MemoryFile and the
 * TiffMessages must therefore outlive the handle.
 */
#include "platform/codec/tiff_io.h"

#include "platform/runtime_error.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform::codec {

namespace {

int CollectError(TIFF*, void* userData, const char* module, const char* fmt, va_list ap) {
    char text[512];
    // Longer messages are cut at 511 characters. Only the latest error is kept, prefixed with its
    // module when one is given.
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* messages = static_cast<TiffMessages*>(userData);
    messages->lastError =
        module != nullptr && *module != '\0'
            ? QStringLiteral("%1: %2").arg(QString::fromUtf8(module), QString::fromUtf8(text))
            : QString::fromUtf8(text);
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

MemoryFile& FileOf(thandle_t handle) {
    return *static_cast<MemoryFile*>(handle);
}

tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = FileOf(handle);
    // A position at or past the end reads nothing; otherwise the read is clipped to the bytes
    // left.
    if (file.position >= file.bytes.size() || size <= 0) {
        return 0;
    }
    const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                               file.bytes.size() - file.position);
    std::memcpy(buffer, file.bytes.data() + file.position, count);
    file.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t MemoryWrite(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = FileOf(handle);
    if (size <= 0) {
        return 0;
    }
    const std::uint64_t end = file.position + static_cast<std::uint64_t>(size);
    // Writing past the end grows the vector. A gap left by an earlier seek beyond the end is
    // filled with zero bytes by resize.
    if (end > file.bytes.size()) {
        file.bytes.resize(end);
    }
    std::memcpy(file.bytes.data() + file.position, buffer, static_cast<std::size_t>(size));
    file.position = end;
    return size;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = FileOf(handle);
    // Positions are not checked against the size; the read and write callbacks deal with a
    // position past the end.
    switch (whence) {
        case SEEK_SET:
            file.position = offset;
            break;
        case SEEK_CUR:
            file.position += offset;
            break;
        case SEEK_END:
            file.position = file.bytes.size() + offset;
            break;
        default:
            return static_cast<toff_t>(-1);
    }
    return file.position;
}

// The bytes belong to the MemoryFile, so closing releases nothing.
int MemoryClose(thandle_t) {
    return 0;
}
toff_t MemorySize(thandle_t handle) {
    return FileOf(handle).bytes.size();
}
// Returning 0 tells libtiff the file cannot be mapped, so it reads through MemoryRead.
int MemoryMap(thandle_t, void**, toff_t*) {
    return 0;
}
void MemoryUnmap(thandle_t, void*, toff_t) {}

}  // namespace

std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> CollectingOptions(TiffMessages& messages) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), CollectError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
    return options;
}

TiffHandle OpenMemoryTiff(MemoryFile& file, const char* mode, TiffMessages& messages) {
    const auto options = CollectingOptions(messages);
    TiffHandle tif(TIFFClientOpenExt("memory", mode, &file, MemoryRead, MemoryWrite, MemorySeek,
                                     MemoryClose, MemorySize, MemoryMap, MemoryUnmap,
                                     options.get()));
    if (!tif) {
        ThrowTiffFailure(messages, "cannot open the TIFF");
    }
    return tif;
}

void ThrowTiffFailure(const TiffMessages& messages, const char* what) {
    QString reason = QString::fromUtf8(what);
    if (!messages.lastError.isEmpty()) {
        reason += QStringLiteral(" (") + messages.lastError + QStringLiteral(")");
    }
    // Every libtiff failure is reported with the same file access number; only the text tells them
    // apart.
    throw RuntimeError(error_number::kPathFileAccess, reason);
}

}  // namespace platform::codec
