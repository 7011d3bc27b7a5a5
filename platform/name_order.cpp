#include "platform/name_order.h"

#include <algorithm>

namespace platform {

namespace {

// Most names are ASCII: fold those without the Unicode tables.
QChar Folded(QChar c) {
    const char16_t u = c.unicode();
    if (u < 128) {
        return QChar(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u);
    }
    return c.toCaseFolded();
}

}  // namespace

bool MatchesWildcard(QStringView name, QStringView pattern) {
    // Greedy matching with one backtrack point, as shells do for "*".
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == QLatin1Char('?') || Folded(pattern[p]) == Folded(name[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
        ++p;
    }
    return p == pattern.size();
}

namespace {

// One piece of a name in the desktop's order: a run of the digits 0 to 9 (a
// number), or any other single character.
struct NamePiece {
    QStringView digits;  // without leading zeros, at least one digit; empty for a character
    QChar folded;
};

bool IsAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

NamePiece NextPiece(QStringView name, qsizetype& at) {
    if (!IsAsciiDigit(name[at])) {
        return {{}, Folded(name[at++])};
    }
    qsizetype start = at;
    while (at < name.size() && IsAsciiDigit(name[at])) {
        ++at;
    }
    while (start + 1 < at && name[start] == QLatin1Char('0')) {
        ++start;
    }
    return {name.mid(start, at - start), {}};
}

// Below, equal or above: numbers by value, characters by folded code, and a
// number against a character as the digits stand against it.
int Compare(const NamePiece& x, const NamePiece& y) {
    const bool xNumber = !x.digits.isEmpty();
    const bool yNumber = !y.digits.isEmpty();
    if (xNumber && yNumber) {
        if (x.digits.size() != y.digits.size()) {
            return x.digits.size() < y.digits.size() ? -1 : 1;
        }
        return x.digits.compare(y.digits);
    }
    if (xNumber) {
        return y.folded.unicode() < u'0' ? 1 : -1;
    }
    if (yNumber) {
        return x.folded.unicode() < u'0' ? -1 : 1;
    }
    return x.folded == y.folded ? 0 : (x.folded < y.folded ? -1 : 1);
}

}  // namespace

bool NaturalLess(const QString& a, const QString& b) {
    // Names of one folder tend to share a long start ("IMG_20190"), whose
    // pieces are alike: the comparison begins with the piece in which the
    // texts first differ, at the start of the digit run that difference
    // may fall in.
    const qsizetype shared =
        std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    qsizetype i = shared;
    while (i > 0 && IsAsciiDigit(a[i - 1])) {
        --i;
    }
    qsizetype j = i;
    while (i < a.size() && j < b.size()) {
        const int order = Compare(NextPiece(a, i), NextPiece(b, j));
        if (order != 0) {
            return order < 0;
        }
    }
    if (i < a.size() || j < b.size()) {
        return j < b.size();  // the name that ends first comes first
    }
    return a < b;  // alike but for case or leading zeros: the exact text decides
}

}  // namespace platform
