#pragma once

#include "engine/picture.h"
#include "platform/runtime_error.h"

#include <QString>

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

namespace engine {

// What the JPEG decoder and encoder share of libjpeg: its error manager, whose
// error_exit jumps back to the guarded call that failed, and the colour spaces
// of our pictures.
struct JpegErrorManager {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    // The reports of bytes skipped, kept for the front ends.
    int skippedReports = 0;
    char firstSkipped[JMSG_LENGTH_MAX] = {};
    // libjpeg could not have the memory it asked for.
    bool outOfMemory = false;
    char message[JMSG_LENGTH_MAX + 64] = {};
};

inline void JumpOnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // Without backing store, memory beyond max_memory_to_use is refused so.
    err->outOfMemory =
        err->pub.msg_code == JERR_OUT_OF_MEMORY || err->pub.msg_code == JERR_NO_BACKING_STORE;
    std::longjmp(err->jump, 1);
}

inline J_COLOR_SPACE LibjpegSpaceOf(ColourModel model) {
    switch (model) {
        case ColourModel::Gray:
            return JCS_GRAYSCALE;
        case ColourModel::Cmyk:
            return JCS_CMYK;
        case ColourModel::Rgb:
            return JCS_RGB;
    }
    return JCS_RGB;
}

[[noreturn]] inline void ThrowInvalidPicture(const QString& reason) {
    throw platform::RuntimeError::AboutFile(platform::error_number::kInvalidPicture,
                                            platform::ErrorFile::none, {}, reason);
}

}  // namespace engine
