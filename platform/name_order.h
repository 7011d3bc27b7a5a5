#pragma once

#include <QString>
#include <QStringView>

namespace platform {

// True when the wildcard pattern matches the name, ignoring letter case.
bool MatchesWildcard(QStringView name, QStringView pattern);

// The desktop's order of names, a strict weak ordering for any text: runs of
// the digits 0 to 9 compare as numbers, by value; every other character
// compares by its case-folded code, a number standing where the digits do;
// names alike in all that go by their exact text.
bool NaturalLess(const QString& a, const QString& b);

}  // namespace platform
