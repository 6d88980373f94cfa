// The delay table tells which tags changed, so the rows of one test change alone.
#include "core/proxy_delay_table.h"
#include "support/qt_printers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

class ProxyDelayTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&table, &ProxyDelayTable::changed, [this](const QStringList &tags) { notices.append(tags); });
    }
    ProxyDelayTable table;
    QList<QStringList> notices;
};

TEST_F(ProxyDelayTableTest, EachChangeNamesOnlyTheTagsItTouched)
{
    table.replace({{u"a"_s, 10}, {u"b"_s, 20}});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_THAT(notices[0], UnorderedElementsAre(u"a"_s, u"b"_s));

    // One test: one tag, even when the value stays.
    for (const qint64 delay : {qint64 {35}, qint64 {35}}) {
        notices.clear();
        table.set(u"a"_s, delay);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_THAT(notices[0], ElementsAre(u"a"_s));
    }
    EXPECT_EQ(table.peek().value(u"a"_s), 35);
    EXPECT_EQ(table.peek().value(u"b"_s), 20);

    // A group result adds to what is there.
    notices.clear();
    table.insert({{u"b"_s, 0}, {u"c"_s, -1}});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_THAT(notices[0], UnorderedElementsAre(u"b"_s, u"c"_s));
    EXPECT_EQ(table.peek(), (ProxyDelays {{u"a"_s, 35}, {u"b"_s, 0}, {u"c"_s, -1}}));

    // Removing names only the entries that were there; nothing removed says nothing.
    notices.clear();
    table.remove({u"c"_s, u"x"_s});
    table.remove({u"y"_s});
    table.insert({});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_THAT(notices[0], ElementsAre(u"c"_s));

    // A new table names the old tags and the new ones.
    notices.clear();
    table.replace({{u"d"_s, 5}, {u"a"_s, 1}});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_THAT(notices[0], UnorderedElementsAre(u"a"_s, u"b"_s, u"d"_s));
    notices.clear();
    table.clear();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_THAT(notices[0], UnorderedElementsAre(u"a"_s, u"d"_s));
    EXPECT_TRUE(table.peek().isEmpty());
}

} // namespace
