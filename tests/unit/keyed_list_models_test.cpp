// The keyed list models QML lists (profile cards, options): a new list becomes the fewest row
// changes (removes, moves, inserts and the changed roles of changed rows), never a reset while
// keys are unique; Qt's model tester watches every change.
#include "presentation/option_list_model.h"
#include "presentation/profile_cards_model.h"
#include "support/qt_printers.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Two calls with the same arguments give equal cards, which the checks for "no change" rely on.
// The name follows from the file, so cards of different files differ in at least two roles.
ProfileCard card(const QString &file, bool selected = false)
{
    ProfileCard result;
    result.file = file;
    result.name = file.toUpper();
    result.typeLabel = u"URL"_s;
    result.isUrl = true;
    result.selected = selected;
    return result;
}

// Every signal a model sends, as short words, plus the rows and roles of data changes.
struct Recorder {
    // The connections name no receiver, so they last as long as the model and capture this
    // recorder's address. A recorder must therefore stay in place, and the model must not change
    // after the recorder is gone.
    explicit Recorder(QAbstractItemModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { events.append(u"reset"_s); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { events.append(u"layout"_s); });
        // Only the first row of a range is noted, here and for removals. A batch of two rows
        // inserted at 0 would read "insert 0" once, which is how the expected "insert 0", "insert
        // 1" shows rows arriving one at a time.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
            [this](const QModelIndex &, int first, int) { events.append(u"insert %1"_s.arg(first)); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
            [this](const QModelIndex &, int first, int) { events.append(u"remove %1"_s.arg(first)); });
        // The target is Qt's destination row: the row the moved one is placed in front of, counted
        // before the move. For a move up it equals the new row, so "move 2>0" brings the third row
        // to the top.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
            [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                events.append(u"move %1>%2"_s.arg(from).arg(to));
            });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
            [this](const QModelIndex &first, const QModelIndex &last, const QList<int> &changed) {
                EXPECT_EQ(first.row(), last.row()) << "one row per change";
                events.append(u"data %1"_s.arg(first.row()));
                // One entry per data change, so its positions match the "data" events only, not
                // the whole event list.
                roles.append(changed);
            });
    }
    QStringList events;
    QList<QList<int>> roles;
};

class ProfileCardsModelTest : public ::testing::Test {
protected:
    // Reads the order back through the model's public data, as a view would, and not from the list
    // that was passed in.
    QStringList files() const
    {
        QStringList result;
        for (int i = 0; i < model.rowCount(); ++i)
            result.append(model.data(model.index(i), ProfileCardsModel::fileRole).toString());
        return result;
    }
    // Applies `next` and checks that every role of every row reads what `next` holds.
    void apply(const std::vector<ProfileCard> &next)
    {
        // The expected values come from a second model that is filled from empty with the single
        // card, so a row updated in place must read the same as one built fresh. A role mapped to
        // the wrong field would be wrong in both models; RowsCarryEveryFieldOfTheCard covers that.
        model.setCards(next);
        // A failed assertion leaves only this helper, not the test that called it; it keeps the
        // loop below from indexing past the end of the list.
        ASSERT_EQ(model.rowCount(), static_cast<int>(next.size()));
        const QList<int> roleIds = model.roleNames().keys();
        for (int row = 0; row < model.rowCount(); ++row) {
            const ProfileCard &wanted = next[static_cast<size_t>(row)];
            std::vector<ProfileCard> one {wanted};
            ProfileCardsModel reference;
            reference.setCards(one);
            for (const int role : roleIds)
                EXPECT_EQ(model.data(model.index(row), role), reference.data(reference.index(0), role))
                    << "row " << row << " role " << model.roleNames().value(role).toStdString();
        }
    }

    ProfileCardsModel model;
    // Declared after the model because it needs the model's address and must be destroyed before
    // it. In Fatal mode the first inconsistent signal or index ends the test program instead of
    // just being logged.
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ProfileCardsModelTest, RowsCarryEveryFieldOfTheCard)
{
    ProfileCard full {.file = u"a.yaml"_s,
        .name = u"Alpha"_s,
        .typeLabel = u"URL"_s,
        .isUrl = true,
        .selected = true,
        .updating = true,
        .hasTraffic = true,
        .progress = 0.25,
        .usage = u"1 GB / 4 GB"_s,
        .timeAgo = u"5 minutes ago"_s,
        .expiry = u"27.03.09"_s,
        .url = u"https://example.invalid/sub"_s,
        .intervalText = u"12"_s};
    model.setCards({full});
    const auto at = [&](int role) { return model.data(model.index(0), role); };
    EXPECT_EQ(at(ProfileCardsModel::fileRole), u"a.yaml"_s);
    EXPECT_EQ(at(ProfileCardsModel::nameRole), u"Alpha"_s);
    EXPECT_EQ(at(ProfileCardsModel::typeLabelRole), u"URL"_s);
    EXPECT_EQ(at(ProfileCardsModel::isUrlRole), true);
    EXPECT_EQ(at(ProfileCardsModel::selectedRole), true);
    EXPECT_EQ(at(ProfileCardsModel::updatingRole), true);
    EXPECT_EQ(at(ProfileCardsModel::hasTrafficRole), true);
    EXPECT_EQ(at(ProfileCardsModel::progressRole), 0.25);
    EXPECT_EQ(at(ProfileCardsModel::usageRole), u"1 GB / 4 GB"_s);
    EXPECT_EQ(at(ProfileCardsModel::timeAgoRole), u"5 minutes ago"_s);
    EXPECT_EQ(at(ProfileCardsModel::expiryRole), u"27.03.09"_s);
    EXPECT_EQ(at(ProfileCardsModel::urlRole), u"https://example.invalid/sub"_s);
    EXPECT_EQ(at(ProfileCardsModel::intervalTextRole), u"12"_s);
    // QML reads the rows by these names.
    EXPECT_EQ(model.roleNames().size(), 13);
    EXPECT_EQ(model.roleNames().value(ProfileCardsModel::intervalTextRole), "intervalText");
}

TEST_F(ProfileCardsModelTest, ChangesTouchOnlyTheRowsAndRolesTheyConcern)
{
    model.setCards({card(u"a"_s, true), card(u"b"_s), card(u"c"_s)});
    // Created after the first list is set, so the three initial insertions are not counted, and
    // the zero at the end covers just the later updates.
    QSignalSpy count(&model, &KeyedListModel::countChanged);
    Recorder recorder(model);

    // The selection moves: the two cards, their `selected` role only.
    model.setCards({card(u"a"_s), card(u"b"_s, true), card(u"c"_s)});
    EXPECT_THAT(recorder.events, ElementsAre(u"data 0"_s, u"data 1"_s));
    EXPECT_THAT(recorder.roles,
        ElementsAre(QList<int> {ProfileCardsModel::selectedRole}, QList<int> {ProfileCardsModel::selectedRole}));

    // New traffic figures of one card.
    recorder.events.clear();
    recorder.roles.clear();
    // Starts from the same card c and changes three fields, so exactly those three roles are due
    // in the one data change.
    ProfileCard traffic = card(u"c"_s);
    traffic.hasTraffic = true;
    traffic.progress = 0.5;
    traffic.usage = u"1 GB / 2 GB"_s;
    model.setCards({card(u"a"_s), card(u"b"_s, true), traffic});
    EXPECT_THAT(recorder.events, ElementsAre(u"data 2"_s));
    // value(0) gives an empty list if no change was recorded, so the check fails cleanly rather
    // than reading out of range. The order of the roles is left open.
    EXPECT_THAT(recorder.roles.value(0),
        UnorderedElementsAre(
            ProfileCardsModel::hasTrafficRole, ProfileCardsModel::progressRole, ProfileCardsModel::usageRole));

    // The same cards again: nothing at all.
    recorder.events.clear();
    model.setCards({card(u"a"_s), card(u"b"_s, true), traffic});
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_EQ(count.size(), 0);
}

TEST_F(ProfileCardsModelTest, AddedRemovedAndReorderedProfilesInsertRemoveAndMoveRows)
{
    model.setCards({card(u"a"_s), card(u"b"_s), card(u"c"_s)});
    // The count is announced once per new list, not per row: the step to c, b takes three row
    // changes yet adds one signal to the total of 5.
    QSignalSpy count(&model, &KeyedListModel::countChanged);
    Recorder recorder(model);
    // Each case starts from the list the previous one left, so their order matters. From c, a, b
    // back to a, b, c, "move 1>0" gives a, c, b and "move 2>1" then gives a, b, c. From a, r, c to
    // c, b, two removals at row 0 leave c, and b is inserted at row 1.
    const struct {
        QStringList next;
        QStringList events;
    } cases[] = {
        {{u"a"_s, u"n"_s, u"b"_s, u"c"_s}, {u"insert 1"_s}},
        {{u"a"_s, u"b"_s, u"c"_s}, {u"remove 1"_s}},
        {{u"c"_s, u"a"_s, u"b"_s}, {u"move 2>0"_s}},
        {{u"a"_s, u"b"_s, u"c"_s}, {u"move 1>0"_s, u"move 2>1"_s}},
        // A refresh gives a profile a new file in its place: the card stays and changes.
        {{u"a"_s, u"r"_s, u"c"_s}, {u"data 1"_s}},
        {{u"c"_s, u"b"_s}, {u"remove 0"_s, u"remove 0"_s, u"insert 1"_s}},
        {{}, {u"remove 1"_s, u"remove 0"_s}},
        {{u"x"_s, u"y"_s}, {u"insert 0"_s, u"insert 1"_s}},
    };
    for (const auto &c : cases) {
        recorder.events.clear();
        std::vector<ProfileCard> next;
        for (const QString &file : c.next)
            next.push_back(card(file));
        apply(next);
        EXPECT_EQ(files(), c.next);
        EXPECT_EQ(recorder.events, c.events) << c.next.join(u',');
    }
    // Every case but the moves and the refresh changed the count.
    EXPECT_EQ(count.size(), 5);
}

TEST_F(ProfileCardsModelTest, AnySequenceOfListsEndsEqualWithoutAReset)
{
    // Lists drawn from a few files, in any order, with changed fields: after each one the rows
    // read exactly that list, and a reset never happens.
    QRandomGenerator random(20261218);
    // The fixed seed makes every run draw the same lists, so a failing round can be repeated. The
    // pool has no duplicates, and a shuffled prefix of it has none either, so no round has grounds
    // for a reset.
    const QStringList pool {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s};
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    for (int round = 0; round < 300; ++round) {
        QStringList files = pool;
        std::shuffle(files.begin(), files.end(), random);
        // The upper bound is exclusive, hence the +1: lengths run from 0 to 7, which takes in both
        // the empty list and the full pool.
        files.resize(random.bounded(pool.size() + 1));
        std::vector<ProfileCard> next;
        for (const QString &file : files) {
            ProfileCard c = card(file, random.bounded(4) == 0);
            // With just three possible texts, a card that stays often keeps its old value, so
            // unchanged and changed rows are mixed in one update.
            c.timeAgo = QString::number(random.bounded(3));
            next.push_back(c);
        }
        apply(next);
        // The local list hides the fixture's method of the same name, so this-> is needed to call
        // it.
        ASSERT_EQ(this->files(), files) << "round " << round;
    }
    EXPECT_TRUE(resets.isEmpty());
}

TEST_F(ProfileCardsModelTest, OneFileOnTwoRowsIsAReset)
{
    // The file is the key of a row. With a on two rows the key no longer tells which old row
    // belongs to which new one, so the model gives up on single row changes and resets.
    model.setCards({card(u"a"_s), card(u"b"_s)});
    Recorder recorder(model);
    apply({card(u"a"_s), card(u"a"_s)});
    EXPECT_THAT(recorder.events, ElementsAre(u"reset"_s));
    // And back to unique files from there.
    recorder.events.clear();
    // The new list is unique but the old one still holds a twice, so this step is a reset as well.
    // Only when both lists are unique do row changes return, as in the next step.
    apply({card(u"b"_s), card(u"a"_s)});
    EXPECT_THAT(recorder.events, ElementsAre(u"reset"_s));
    recorder.events.clear();
    apply({card(u"a"_s), card(u"b"_s)});
    EXPECT_THAT(recorder.events, ElementsAre(u"move 1>0"_s));
}

class OptionListModelTest : public ::testing::Test {
protected:
    QVariant at(int row, OptionListModel::Role role) const { return model.data(model.index(row), role); }

    // The model comes before its tester for the same reason as in the fixture above: the tester is
    // built on it and has to go first.
    OptionListModel model;
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(OptionListModelTest, CurrentValueMarksItsRowAndNamesItsLabel)
{
    // Each option lists its value, label and icon in that order; the second one uses three
    // different texts, so a mix-up of label and icon would show.
    model.setOptions({{u"rule"_s, u"Rule"_s, u"rule"_s}, {u"global"_s, u"Global"_s, u"public"_s}});
    // Counts from before any value is current: the label changes once to Rule and once to Global,
    // which makes the two signals expected below.
    QSignalSpy labelChanges(&model, &OptionListModel::currentLabelChanged);
    Recorder recorder(model);
    model.setCurrent(u"rule"_s);
    EXPECT_EQ(model.currentLabel(), u"Rule"_s);
    EXPECT_EQ(at(0, OptionListModel::currentRole), true);
    EXPECT_EQ(at(1, OptionListModel::currentRole), false);
    EXPECT_EQ(at(1, OptionListModel::iconRole), u"public"_s);

    // Another current value: the old and the new row, their `current` role only.
    recorder.events.clear();
    recorder.roles.clear();
    model.setCurrent(u"global"_s);
    EXPECT_THAT(recorder.events, ElementsAre(u"data 0"_s, u"data 1"_s));
    EXPECT_THAT(recorder.roles,
        ElementsAre(QList<int> {OptionListModel::currentRole}, QList<int> {OptionListModel::currentRole}));
    EXPECT_EQ(model.currentLabel(), u"Global"_s);
    EXPECT_EQ(labelChanges.size(), 2);

    // A value no option has shows itself.
    model.setCurrent(u"direct"_s);
    // The label falls back to the raw value, and the row that was current loses its mark, so no
    // row is marked.
    EXPECT_EQ(model.currentLabel(), u"direct"_s);
    EXPECT_EQ(at(1, OptionListModel::currentRole), false);
}

TEST_F(OptionListModelTest, NewLabelsChangeTheRowsInPlace)
{
    model.setOptions({{u"system"_s, u"System"_s, {}}, {u"dark"_s, u"Dark"_s, {}}});
    model.setCurrent(u"dark"_s);
    // Set up after the current value is chosen, so the single signal expected below can come only
    // from the new label of the dark option; setCurrent is not called again.
    QSignalSpy labelChanges(&model, &OptionListModel::currentLabelChanged);
    Recorder recorder(model);
    // Another language: each row's label, nothing else; the current label follows.
    model.setOptions({{u"system"_s, u"跟随系统"_s, {}}, {u"dark"_s, u"深色"_s, {}}});
    EXPECT_THAT(recorder.events, ElementsAre(u"data 0"_s, u"data 1"_s));
    EXPECT_THAT(
        recorder.roles, ElementsAre(QList<int> {OptionListModel::labelRole}, QList<int> {OptionListModel::labelRole}));
    EXPECT_EQ(model.currentLabel(), u"深色"_s);
    EXPECT_EQ(labelChanges.size(), 1);
    // A new option at the place of a gone one takes its row.
    recorder.events.clear();
    // The value is the key: system is gone and light is new at row 0, so that row changes in place
    // and dark, unchanged, sends nothing.
    model.setOptions({{u"light"_s, u"Light"_s, {}}, {u"dark"_s, u"深色"_s, {}}});
    EXPECT_THAT(recorder.events, ElementsAre(u"data 0"_s));
    EXPECT_EQ(at(0, OptionListModel::valueRole), u"light"_s);
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.roleNames().value(OptionListModel::iconRole), "iconName");
}

} // namespace
