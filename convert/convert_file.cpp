/*
 * Builds where a source's TIFF goes in a destination folder, and converts one file by loading it
 * ready for the TIFF encoder, then saving it at the target.
 */
#include "convert/convert_file.h"

#include "app/path_helpers.h"
#include "convert/save_as_any.h"

namespace convert {

QString OutputPathFor(const QString& source, const QString& destinationFolder) {
    return destinationFolder + QLatin1Char('/') + app::StripExtension(app::GetFileName(source)) +
           QStringLiteral(".tiff");
}

void ConvertFile(const QString& source, const QString& target) {
    const platform::codec::Picture picture = LoadBitmapFor(source, kTiffMime, target);
    SaveBitmapAs(&picture, target, kTiffMime);
}

}  // namespace convert
