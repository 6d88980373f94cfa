/*
 * Runs extractFilename over a table of header values, where nullopt stands for no header on one
 * side and no usable name on the other.
 */
#include "services/content_disposition.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

TEST(ExtractFilename, Table)
{
    struct Case {
        std::optional<QString> header;
        std::optional<QString> expected;
    };
    // A semicolon inside quotes does not end the value, and an empty quoted name counts as none.
    // %E6%9C holds two bytes of a three-byte character, so decoding fails, and with no plain
    // filename to fall back on the result is nullopt.
    const std::vector<Case> cases {
        {std::nullopt, std::nullopt},
        {u"attachment"_s, std::nullopt},
        {u"attachment; filename=plain.yaml"_s, u"plain.yaml"_s},
        {u"attachment; FILENAME=\"quoted \\\"name\\\"; x.yaml\""_s, u"quoted \"name\"; x.yaml"_s},
        // filename* wins over filename, in either order, and is UTF-8 percent-decoded.
        {u"attachment; filename=\"a.yaml\"; filename*=UTF-8''%E6%9C%BA%E5%9C%BA.yaml"_s, u"机场.yaml"_s},
        {u"attachment; filename*=utf-8'zh'%E4%B8%AD; filename=a"_s, u"中"_s},
        // An undecodable filename* falls back to filename.
        {u"attachment; filename*=UTF-8''%ZZ; filename=b"_s, u"b"_s},
        {u"attachment; filename*=UTF-8''%FF%FE; filename=c"_s, u"c"_s},
        {u"attachment; filename*=UTF-8''%E6%9C"_s, std::nullopt},
        {u"attachment; filename=\"\""_s, std::nullopt},
        {u"attachment; junk; filename = spaced.json ;"_s, u"spaced.json"_s},
        {u"attachment; filename=\"unterminated"_s, u"unterminated"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header.value_or(u"<none>"_s).toStdString());
        EXPECT_EQ(extractFilename(c.header), c.expected);
    }
}
