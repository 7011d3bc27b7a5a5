/*
 * Gives the path of a source's TIFF in a destination folder, keeping the source's base name.
 */
#include "convert/output_path.h"

#include "app/path_helpers.h"

namespace convert {

QString OutputPathFor(const QString& source, const QString& destinationFolder) {
    return destinationFolder + QLatin1Char('/') + app::StripExtension(app::GetFileName(source)) +
           QStringLiteral(".tiff");
}

}  // namespace convert
