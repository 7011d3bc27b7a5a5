#pragma once

#include <QString>

namespace samples {

// The key the sample record is scrambled with when the store names none.
inline const QString kDefaultSnapshotKey = QStringLiteral("lanterns");

// Works on the UTF-8 bytes of the text: each byte (1 to 255) is shifted by the
// next key byte within 1 to 255 and stored as the character of that code, so
// every path survives the round trip, including bytes of a file name that
// are not valid UTF-8.
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);

}  // namespace samples
