#pragma once
// Semantic Versioning 2.0.0 texts: parsing and precedence, plus one rule of our own for build
// metadata, which the standard ignores: where everything else is equal, a version with build
// metadata is greater than one without, and two build parts compare like pre-release parts.

#include <QString>
#include <QStringList>

#include <compare>
#include <cstdint>

namespace quorvane {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    QStringList preRelease; // dot-separated identifiers after "-"
    QStringList build; // dot-separated identifiers after "+"

    // "1.2.3", "1.2.3-beta.1", "1.2.3+45", "1.2.3-rc.1+sha.5114f85". Anything else, including
    // a leading "v", leading zeros in numbers and empty identifiers, fails with FormatException.
    static SemVer parse(const QString &text);

    QString toString() const;
};

std::strong_ordering operator<=>(const SemVer &a, const SemVer &b);
bool operator==(const SemVer &a, const SemVer &b);

} // namespace quorvane
