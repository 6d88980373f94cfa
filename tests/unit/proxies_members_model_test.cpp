// The order of a group's members and how their rows change: in place for delays and marks, as a
// re-sort when only the order changes, as a reset when members come or go.
#include "domain/proxy_order.h"
#include "presentation/proxy_members_model.h"
#include "support/qt_printers.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using ::testing::ElementsAre;

namespace {

QList<ProxyGroupItem> items(const QStringList &tags)
{
    QList<ProxyGroupItem> result;
    for (const QString &tag : tags)
        result.append({tag, u"socks"_s});
    return result;
}

// The tags in the order a full sort gives. memberOrder returns positions in the given list, not
// members, so each one is looked up here. The model tests below use this as the reference for
// their rows.
QStringList ordered(const QList<ProxyGroupItem> &members, SortType sort, const ProxyDelays &delays)
{
    QStringList tags;
    for (const qsizetype position : memberOrder(members, sort, delays))
        tags.append(members[position].tag);
    return tags;
}

TEST(ProxiesMemberOrderTest, DefaultNameAndDelayOrders)
{
    // "ZED" and "Zed" differ first at the second letter, and 'E' comes before 'e', so "ZED" leads
    // by name. "a" and "ZED" have no delay and keep their list order at the end when sorted by
    // delay.
    const QList<ProxyGroupItem> members = items({u"b"_s, u"Zed"_s, u"a"_s, u"ZED"_s, u"slow"_s, u"zero"_s});
    const ProxyDelays delays {{u"b"_s, 300}, {u"slow"_s, 1200}, {u"zero"_s, 0}, {u"Zed"_s, 80}};
    EXPECT_THAT(ordered(members, SortType::defaults, delays),
        ElementsAre(u"b"_s, u"Zed"_s, u"a"_s, u"ZED"_s, u"slow"_s, u"zero"_s));
    // Code unit order: capitals before lower case whatever follows.
    EXPECT_THAT(ordered(members, SortType::name, delays),
        ElementsAre(u"ZED"_s, u"Zed"_s, u"a"_s, u"b"_s, u"slow"_s, u"zero"_s));
    // 0 before every positive delay; members without a delay last.
    EXPECT_THAT(ordered(members, SortType::delay, delays),
        ElementsAre(u"zero"_s, u"Zed"_s, u"b"_s, u"slow"_s, u"a"_s, u"ZED"_s));
}

TEST(ProxiesMemberOrderTest, DelayTextsShowMillisecondsOrDots)
{
    // Zero and negative delays read the same as no measurement. A delay too large for a 32-bit int
    // is shown as the largest one: 2^40 gives 2147483647ms.
    const std::pair<qint64, QString> cases[] = {{-1, u"......"_s}, {0, u"......"_s}, {1, u"1ms"_s}, {120, u"120ms"_s},
        {3000, u"3000ms"_s}, {qint64(1) << 40, u"2147483647ms"_s}};
    for (const auto &[delay, text] : cases)
        EXPECT_EQ(delayText(delay), text) << delay;
}

TEST(ProxiesMemberOrderTest, DelayLevelsFollowTheColourTable)
{
    // The upper bounds belong to the better level: 500 is still good and 501 is slow, 1000 is
    // still slow and 1001 is bad.
    const std::pair<qint64, DelayLevel> cases[] = {{-1, DelayLevel::none}, {0, DelayLevel::none}, {1, DelayLevel::good},
        {500, DelayLevel::good}, {501, DelayLevel::slow}, {1000, DelayLevel::slow}, {1001, DelayLevel::bad}};
    for (const auto &[delay, level] : cases)
        EXPECT_EQ(delayLevel(delay), level) << delay;
}

// Holds the inputs of a model as plain fields, so a test changes a field and then calls rebuild or
// updateDelays to hand it over. Changing a field alone does nothing to the rows. The spies record
// how the model announces each change, which is what most of these tests are about; a test clears
// them after its setup so that only the step under test is counted.
class ProxiesMembersModelTest : public ::testing::Test {
protected:
    void rebuild(SortType sort = SortType::defaults)
    {
        model.rebuild({.group = &group,
            .selected = selected,
            .testing = testing,
            .sort = sort,
            .delays = delays,
            .automaticSelections = automatic});
    }
    // Reads through data() with an index, the way a view would, so the tests see only what the
    // model publishes.
    QVariant at(int row, ProxyMembersModel::Role role) const { return model.data(model.index(row), role); }
    QStringList rowTags() const
    {
        QStringList tags;
        for (int i = 0; i < model.rowCount(); ++i)
            tags.append(at(i, ProxyMembersModel::tagRole).toString());
        return tags;
    }
    // The row of each dataChanged signal; a signal over several rows fails the test.
    QList<int> changedRows() const
    {
        // The arguments of dataChanged are the top left index, the bottom right index and the
        // roles. Both indexes must name the same row here.
        QList<int> rows;
        for (const QList<QVariant> &change : changes) {
            const int first = change[0].value<QModelIndex>().row();
            EXPECT_EQ(change[1].value<QModelIndex>().row(), first);
            rows.append(first);
        }
        return rows;
    }

    // The group's own selected text is left empty; the mark on a row follows the separate selected
    // field below, which starts at "b".
    ProxyGroup group {u"Proxy"_s, u"selector"_s, true, u""_s, items({u"a"_s, u"b"_s, u"c"_s, u"Auto"_s})};
    QString selected = u"b"_s;
    QSet<QString> testing;
    // "b" and "Auto" have no entry, so the fixture starts with both measured and unmeasured rows.
    ProxyDelays delays {{u"a"_s, 700}, {u"c"_s, 90}};
    QHash<QString, QString> automatic {{u"Auto"_s, u"c"_s}};
    ProxyMembersModel model {u"Proxy"_s};
    // Checks the model's signals and indexes against Qt's model rules while the tests run, and
    // ends the program at the first breach.
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    // The spies and the tester are declared after the model because they are built from it, and
    // members are destroyed in reverse order, so the model outlives them.
    QSignalSpy resets {&model, &QAbstractItemModel::modelReset};
    QSignalSpy layouts {&model, &QAbstractItemModel::layoutChanged};
    QSignalSpy changes {&model, &QAbstractItemModel::dataChanged};
    QSignalSpy moves {&model, &QAbstractItemModel::rowsMoved};
};

TEST_F(ProxiesMembersModelTest, RowsCarryTagSubtitleDelayAndMarks)
{
    rebuild();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(at(0, ProxyMembersModel::tagRole), u"a"_s);
    EXPECT_EQ(at(0, ProxyMembersModel::subtitleRole), u"socks"_s);
    EXPECT_EQ(at(0, ProxyMembersModel::delayRole), 700);
    EXPECT_EQ(at(0, ProxyMembersModel::delayTextRole), u"700ms"_s);
    EXPECT_EQ(at(1, ProxyMembersModel::delayTextRole), u"......"_s);
    // 700 lies between 501 and 1000. The level is published as an int, so the enum value has to be
    // cast before it is compared.
    EXPECT_EQ(at(0, ProxyMembersModel::delayLevelRole), static_cast<int>(DelayLevel::slow));
    EXPECT_EQ(at(1, ProxyMembersModel::selectedRole), true);
    // A missing delay reads as 0 through this role, so the number alone does not tell an
    // unmeasured member from one whose delay is 0.
    EXPECT_EQ(at(1, ProxyMembersModel::delayRole), 0);
    // A member that is an automatic group shows the member that group uses.
    EXPECT_EQ(at(3, ProxyMembersModel::subtitleRole), u"c"_s);

    // A gone group has no rows.
    model.rebuild(
        {.group = nullptr, .selected = {}, .testing = testing, .delays = delays, .automaticSelections = automatic});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ProxiesMembersModelTest, DelaysAndMarksChangeRowsInPlace)
{
    rebuild();
    resets.clear();
    delays.insert(u"b"_s, 40);
    delays.insert(u"c"_s, 90); // unchanged
    model.updateDelays(delays);
    // "b" goes from no delay to 40 and is the only row announced. "c" was written again with the
    // value it had, so it must stay silent.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 1);
    // Qt takes an empty role list to mean that any role may have changed. This check asks for the
    // text role by name, so an empty list would fail it.
    EXPECT_TRUE(changes[0][2].value<QList<int>>().contains(ProxyMembersModel::delayTextRole));
    EXPECT_EQ(at(1, ProxyMembersModel::delayRole), 40);
    EXPECT_EQ(at(1, ProxyMembersModel::delayTextRole), u"40ms"_s);

    // Marks and the selection: only the rows that changed, no reset, no re-sort.
    changes.clear();
    model.setTesting(u"Auto"_s, true);
    selected = u"a"_s;
    rebuild();
    // The order of the signals counts: row 3 from setTesting, then from the rebuild row 1, which
    // loses the selection, and row 0, which gains it.
    EXPECT_THAT(changedRows(), ElementsAre(3, 1, 0));
    // The testing set handed to rebuild is empty, yet the mark made through setTesting stays when
    // the same members are built again.
    EXPECT_EQ(at(3, ProxyMembersModel::testingRole), true);
    EXPECT_EQ(at(0, ProxyMembersModel::selectedRole), true);
    EXPECT_EQ(at(1, ProxyMembersModel::selectedRole), false);
    EXPECT_TRUE(resets.isEmpty());
    EXPECT_TRUE(layouts.isEmpty());
}

TEST_F(ProxiesMembersModelTest, NewOrderIsALayoutChangeAndNewMembersAReset)
{
    rebuild();
    resets.clear();
    // By delay the rows become c (90), a (700), then b and Auto, which have none. The members are
    // the same, so this must be a layout change, which lets views keep their persistent indexes.
    rebuild(SortType::delay);
    EXPECT_EQ(layouts.size(), 1);
    EXPECT_TRUE(resets.isEmpty());
    EXPECT_EQ(at(0, ProxyMembersModel::tagRole), u"c"_s);
    EXPECT_EQ(at(1, ProxyMembersModel::tagRole), u"a"_s);

    // The sort stays the same here, so the reset can come only from the added member.
    group.items.append({u"d"_s, u"http"_s});
    rebuild(SortType::delay);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(model.rowCount(), 5);
}

TEST_F(ProxiesMembersModelTest, ListedByDelayNewDelaysGiveANewOrder)
{
    group.items = items({u"a"_s, u"b"_s, u"c"_s});
    delays = {{u"a"_s, 100}, {u"b"_s, 200}, {u"c"_s, 300}};
    rebuild(SortType::delay);
    layouts.clear();
    // The core's refresh brings other delays for the same members.
    delays = {{u"a"_s, 900}, {u"b"_s, 500}, {u"c"_s, 50}};
    // No tags are named in this call, so the model has to work out from the whole table which rows
    // changed. The order a, b, c turns into c (50), b (500), a (900).
    model.updateDelays(delays);
    EXPECT_EQ(layouts.size(), 1);
    EXPECT_EQ(at(0, ProxyMembersModel::tagRole), u"c"_s);
    EXPECT_EQ(at(1, ProxyMembersModel::tagRole), u"b"_s);
    EXPECT_EQ(at(2, ProxyMembersModel::tagRole), u"a"_s);
    EXPECT_EQ(at(0, ProxyMembersModel::delayRole), 50);
    // A delay that keeps the order changes its row only.
    changes.clear();
    // 510 still lies between 50 and 900, so "b" keeps row 1 and the layout count stays at the one
    // from before.
    delays.insert(u"b"_s, 510);
    model.updateDelays(delays);
    EXPECT_EQ(layouts.size(), 1);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
}

TEST_F(ProxiesMembersModelTest, OneChangedDelayMovesItsRowAloneIntoTheFullOrder)
{
    // 400 members with delays that tie in places; listed by delay, each single change must give
    // the order a full sort gives, with one move and one changed row, never a re-sort or a reset.
    QStringList tags;
    for (int i = 0; i < 400; ++i)
        tags.append(u"m%1"_s.arg(i));
    group.items = items(tags);
    delays.clear();
    // Only even members get a delay, from 100 to 398. The formula repeats every 300 steps, so m0
    // and m300 both get 100, m2 and m302 both get 174, and so on. Odd members stay unmeasured.
    for (int i = 0; i < 400; i += 2)
        delays.insert(tags[i], 100 + (i * 37) % 300);
    rebuild(SortType::delay);
    resets.clear();
    layouts.clear();
    // One step of the table below. The steps run on the same delays and the same model, so each
    // starts from what the earlier ones left and their order matters.
    struct Case {
        const char *what;
        QString tag;
        std::optional<qint64> delay; // none: the entry goes away
        bool changes = true;
    };
    // m1 at 1 is below the lowest delay, 100, and at 5000 above the highest, 398. m399 at 100 ties
    // with m0 and m300 and lands after both; m3 at 100 then goes between m0 and m300. The last
    // step needs the one before it, which already set m251 to -1.
    const Case cases[] = {
        {"unmeasured to the top", u"m1"_s, 1},
        {"to the bottom of the measured", u"m1"_s, 5000},
        {"measured to unmeasured", u"m2"_s, std::nullopt},
        {"a tie breaks by the core's order", u"m399"_s, 100},
        {"a tie earlier in the core's order", u"m3"_s, 100},
        {"zero before every positive delay", u"m250"_s, 0},
        {"a negative delay first", u"m251"_s, -1},
        {"the same value again", u"m251"_s, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        changes.clear();
        moves.clear();
        // The row is noted before the update, since a move is expected only if the member ends up
        // elsewhere.
        const int before = static_cast<int>(rowTags().indexOf(c.tag));
        if (c.delay)
            delays.insert(c.tag, *c.delay);
        else
            delays.remove(c.tag);
        // Naming the single changed tag is what lets the model move one row instead of sorting all
        // 400.
        model.updateDelays(delays, {c.tag});
        EXPECT_EQ(rowTags(), ordered(group.items, SortType::delay, delays));
        const int after = static_cast<int>(rowTags().indexOf(c.tag));
        // A member that stays where it was must not announce a move, as in the last step, where
        // nothing changes at all.
        EXPECT_EQ(moves.size(), before == after ? 0 : 1);
        if (c.changes)
            EXPECT_THAT(changedRows(), ElementsAre(after));
        else
            EXPECT_TRUE(changes.isEmpty());
        EXPECT_EQ(at(after, ProxyMembersModel::delayRole), c.delay.value_or(0));
    }
    EXPECT_TRUE(resets.isEmpty());
    EXPECT_TRUE(layouts.isEmpty());

    // A test mark touches its row only.
    changes.clear();
    model.setTesting(u"m7"_s, true);
    // The row is looked up by tag because the moves above have shifted it away from its place in
    // the group.
    EXPECT_THAT(changedRows(), ElementsAre(static_cast<int>(rowTags().indexOf(u"m7"_s))));
    EXPECT_EQ(at(static_cast<int>(rowTags().indexOf(u"m7"_s)), ProxyMembersModel::testingRole), true);
}

TEST_F(ProxiesMembersModelTest, ManyChangedDelaysAreOneReSort)
{
    QStringList tags;
    for (int i = 0; i < 600; ++i)
        tags.append(u"m%1"_s.arg(i));
    group.items = items(tags);
    delays.clear();
    // With no delays at all, sorting by delay leaves the group's own order, m0 to m599.
    rebuild(SortType::delay);
    layouts.clear();
    // The delays fall from 1000 to 401, so the order is turned round completely: m599 comes first
    // and m0 last. With this many tags named, one layout change is expected in place of hundreds
    // of single moves.
    for (int i = 0; i < 600; ++i)
        delays.insert(tags[i], 1000 - i);
    model.updateDelays(delays, tags);
    EXPECT_EQ(layouts.size(), 1);
    EXPECT_TRUE(moves.isEmpty());
    EXPECT_EQ(rowTags(), ordered(group.items, SortType::delay, delays));
}

TEST_F(ProxiesMembersModelTest, EveryOrderChangeRearrangesTheSameRows)
{
    // Equal names and delays, unmeasured members and a tag on two rows: each order the same as a
    // full sort gives, every row keeping its own delay, marks and selection, in one layout change.
    group.items = items({u"d"_s, u"b"_s, u"Auto"_s, u"a"_s, u"b"_s, u"e"_s, u"c"_s});
    // "b" stands on two rows and both must show 120. "d" and "a" tie at 300, while "Auto" and "e"
    // start without a delay.
    delays = {{u"d"_s, 300}, {u"b"_s, 120}, {u"a"_s, 300}, {u"c"_s, 40}};
    selected = u"a"_s;
    rebuild();
    model.setTesting(u"e"_s, true);
    // A delay that arrives while the rows are listed by name is kept for the next order.
    rebuild(SortType::name);
    // The new value does not matter to the name order, but once the rows are listed by delay it
    // puts "e" first: e, c, b, b, d, a, Auto.
    delays.insert(u"e"_s, 5);
    model.updateDelays(delays, {u"e"_s});
    resets.clear();
    layouts.clear();
    changes.clear();
    // Every entry differs from the one before it, and the first differs from the name order set
    // above. The count after the loop relies on this: six rebuilds, six layout changes.
    const SortType orders[]
        = {SortType::delay, SortType::name, SortType::defaults, SortType::delay, SortType::defaults, SortType::name};
    for (const SortType sort : orders) {
        rebuild(sort);
        EXPECT_EQ(rowTags(), ordered(group.items, sort, delays)) << static_cast<int>(sort);
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString tag = at(row, ProxyMembersModel::tagRole).toString();
            // For "Auto" the lookup finds nothing and gives 0, which is also what the model
            // reports for a missing delay.
            EXPECT_EQ(at(row, ProxyMembersModel::delayRole), delays.value(tag)) << tag;
            EXPECT_EQ(at(row, ProxyMembersModel::testingRole), tag == u"e"_s) << tag;
            EXPECT_EQ(at(row, ProxyMembersModel::selectedRole), tag == u"a"_s) << tag;
            EXPECT_EQ(at(row, ProxyMembersModel::subtitleRole), tag == u"Auto"_s ? u"c"_s : u"socks"_s) << tag;
        }
    }
    EXPECT_EQ(layouts.size(), std::size(orders));
    EXPECT_TRUE(resets.isEmpty());
    // A row that only moves keeps its data, so rearranging must not announce changed data.
    EXPECT_TRUE(changes.isEmpty());
}

} // namespace
