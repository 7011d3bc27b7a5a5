#pragma once

#include <QList>
#include <QStringView>

namespace platform {

// The program's code page is UTF-8, in which a character's code is its code
// point. A byte of a file name that is not valid UTF-8 has no character: read
// as a single-byte code page reads it (ISO 8859-1, Windows-1252), it is a code
// from 128 to 255, and that is its code here. So a Latin-1 name "caf\xe9" has
// the codes of "café", and a stray byte 0x85 the code of a C1 control.
// The codes of the text's characters, in order, for text as DecodeFileName
// gives it.
QList<char32_t> CodePageCodes(QStringView text);

}  // namespace platform
