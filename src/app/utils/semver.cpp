/*
 * Splits a version text into three numbers and two identifier lists, writes it back as text, and
 * orders versions. Parsing cuts the build part off first, then the pre-release part, and expects
 * exactly three numbers in what is left; the helpers throw through fail() on the first broken
 * rule, so a caller gets a whole version or an exception. The ordering goes from major down to
 * build and stops at the first difference, and equality is derived from it, so the two cannot
 * disagree.
 */
#include "utils/semver.h"

#include "utils/errors.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

bool isDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool isIdentifierChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-';
}

[[noreturn]] void fail(const QString &text, const QString &why)
{
    throw FormatException(u"Not a semantic version (\""_s + text + u"\"): "_s + why);
}

std::uint64_t parseNumber(const QString &text, QStringView part)
{
    if (!isDigits(part))
        fail(text, u"major, minor and patch must be numbers"_s);
    if (part.size() > 1 && part.front() == u'0')
        fail(text, u"numbers must not have leading zeros"_s);
    bool ok = false;
    const qulonglong value = part.toULongLong(&ok);
    // The text is all digits by now, so the conversion fails only on overflow, such as
    // 18446744073709551616, one above the 64-bit maximum.
    if (!ok)
        fail(text, u"number too large"_s);
    return value;
}

QStringList parseIdentifiers(const QString &text, QStringView part, bool numericLeadingZeroAllowed)
{
    QStringList identifiers;
    // split() keeps empty parts, so "rc..1" and a bare trailing "-" or "+" each yield an empty
    // identifier and fail below.
    for (QStringView identifier : part.split(u'.')) {
        if (identifier.isEmpty())
            fail(text, u"empty identifier"_s);
        for (QChar c : identifier) {
            if (!isIdentifierChar(c))
                fail(text, u"invalid character in identifier"_s);
        }
        if (!numericLeadingZeroAllowed && isDigits(identifier) && identifier.size() > 1 && identifier.front() == u'0')
            fail(text, u"numeric identifiers must not have leading zeros"_s);
        identifiers.append(identifier.toString());
    }
    return identifiers;
}

// Precedence of two identifier lists (pre-release rules): numeric identifiers compare
// numerically and below alphanumeric ones, which compare in ASCII order; a shorter list whose
// identifiers all equal the longer one's first ones is lower.
std::strong_ordering compareIdentifiers(const QStringList &a, const QStringList &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const bool aNumeric = isDigits(a[i]);
        const bool bNumeric = isDigits(b[i]);
        if (aNumeric && bNumeric) {
            // Compare by length first: build identifiers may be longer than any integer type.
            QStringView x = a[i];
            QStringView y = b[i];
            // Build identifiers may have leading zeros, so 007 is cut to 7; one digit stays, so
            // 000 becomes 0. After that a longer number is the larger: 12 beats 9 by size, and
            // equal sizes compare digit by digit.
            while (x.size() > 1 && x.front() == u'0')
                x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0')
                y = y.mid(1);
            if (x.size() != y.size())
                return x.size() <=> y.size();
            const int c = x.compare(y);
            if (c != 0)
                return c <=> 0;
        } else if (aNumeric != bNumeric) {
            return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            const int c = QString::compare(a[i], b[i], Qt::CaseSensitive);
            if (c != 0)
                return c <=> 0;
        }
    }
    return a.size() <=> b.size();
}

} // namespace

SemVer SemVer::parse(const QString &text)
{
    SemVer version;
    QStringView rest = text;
    // The build part goes first because its identifiers may contain "-": in "1.2.3+a-b" the dash
    // must not start a pre-release.
    const qsizetype plus = rest.indexOf(u'+');
    if (plus >= 0) {
        version.build = parseIdentifiers(text, rest.mid(plus + 1), true);
        rest = rest.left(plus);
    }
    // Only the first dash separates, so "1.2.3-rc-1" has the single pre-release identifier "rc-1".
    const qsizetype dash = rest.indexOf(u'-');
    if (dash >= 0) {
        version.preRelease = parseIdentifiers(text, rest.mid(dash + 1), false);
        rest = rest.left(dash);
    }
    const QList<QStringView> numbers = rest.split(u'.');
    if (numbers.size() != 3)
        fail(text, u"expected major.minor.patch"_s);
    version.major = parseNumber(text, numbers[0]);
    version.minor = parseNumber(text, numbers[1]);
    version.patch = parseNumber(text, numbers[2]);
    return version;
}

QString SemVer::toString() const
{
    QString text = QString::number(major) + u'.' + QString::number(minor) + u'.' + QString::number(patch);
    if (!preRelease.isEmpty())
        text += u'-' + preRelease.join(u'.');
    if (!build.isEmpty())
        text += u'+' + build.join(u'.');
    return text;
}

std::strong_ordering operator<=>(const SemVer &a, const SemVer &b)
{
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // Decided before the lists are compared, since an empty list would rank lowest there, while
    // 1.0.0 must come after 1.0.0-rc.
    if (a.preRelease.isEmpty() != b.preRelease.isEmpty())
        return a.preRelease.isEmpty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compareIdentifiers(a.preRelease, b.preRelease); c != 0)
        return c;
    if (a.build.isEmpty() != b.build.isEmpty())
        return a.build.isEmpty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return compareIdentifiers(a.build, b.build);
}

bool operator==(const SemVer &a, const SemVer &b)
{
    return (a <=> b) == 0;
}

} // namespace quorvane
