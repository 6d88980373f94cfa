// The actions of a dialog as the list model its button row reads: one row per action, in order,
// with the id, the label and the button kind.
#include "presentation/dialog_actions_model.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

TEST(DialogActionsModelTest, RowsCarryIdLabelAndKindInOrder)
{
    DialogActionsModel model({{u"cancel"_s, u"Cancel"_s, ButtonKind::Text},
        {u"remove"_s, u"Remove"_s, ButtonKind::Danger}, {u"ok"_s, u"OK"_s, ButtonKind::Filled}});
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    ASSERT_EQ(model.rowCount(), 3);
    const QHash<int, QByteArray> roles = model.roleNames();
    EXPECT_EQ(roles.value(DialogActionsModel::IdRole), "actionId");
    EXPECT_EQ(roles.value(DialogActionsModel::TextRole), "text");
    EXPECT_EQ(roles.value(DialogActionsModel::KindRole), "kind");

    const struct {
        QString id;
        QString text;
        ButtonKind::Kind kind;
    } expected[] = {{u"cancel"_s, u"Cancel"_s, ButtonKind::Text}, {u"remove"_s, u"Remove"_s, ButtonKind::Danger},
        {u"ok"_s, u"OK"_s, ButtonKind::Filled}};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex index = model.index(row);
        EXPECT_EQ(index.data(DialogActionsModel::IdRole).toString(), expected[row].id);
        EXPECT_EQ(index.data(DialogActionsModel::TextRole).toString(), expected[row].text);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), expected[row].text);
        EXPECT_EQ(index.data(DialogActionsModel::KindRole).toInt(), int(expected[row].kind));
    }
    // A list has no children, and rows past the end carry nothing.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
    EXPECT_FALSE(model.index(3).isValid());
}

TEST(DialogActionsModelTest, NoActionsIsAnEmptyList)
{
    DialogActionsModel model;
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    EXPECT_EQ(model.rowCount(), 0);
}
