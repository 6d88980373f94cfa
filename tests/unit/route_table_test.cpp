// The route table: the rail's branches and the router's stacks come from it, and its rows follow
// the language.
#include "i18n/locale_settings.h"
#include "presentation/route_table.h"
#include "presentation/router.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

// The model is a member, so it exists before SetUp turns the locale to English. TearDown puts
// baseLocale back because LocaleSettings is one shared instance, and a language left behind would
// reach later tests.
class RouteTableTest : public ::testing::Test {
protected:
    void SetUp() override { LocaleSettings::instance().setLocale(AppLocale::en); }
    void TearDown() override { LocaleSettings::instance().setLocale(baseLocale); }

    QVariant at(int row, RouteListModel::Role role) const { return model.data(model.index(row), role); }

    RouteListModel model;
    // Declared after the model it watches, so it is built later and destroyed first. In Fatal mode
    // a breach of the item-model contract ends the run.
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

TEST_F(RouteTableTest, RowsAreTheRailBranchesWithTheirPages)
{
    ASSERT_EQ(model.rowCount(), 4);
    const QStringList roots {u"/home"_s, u"/proxies"_s, u"/profiles"_s, u"/settings"_s};
    const QStringList labels {u"Home"_s, u"Proxies"_s, u"Profiles"_s, u"Settings"_s};
    const QStringList icons {u"home"_s, u"cloud"_s, u"code"_s, u"settings"_s};
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(at(row, RouteListModel::pathRole).toString(), roots[row]);
        EXPECT_EQ(at(row, RouteListModel::labelRole).toString(), labels[row]);
        EXPECT_EQ(at(row, RouteListModel::iconNameRole).toString(), icons[row]);
        EXPECT_EQ(at(row, RouteListModel::iconVariantRole).toString(), row == 2 ? u"rounded"_s : u"outlined"_s);
        // The root comes first, and every page file is in the program.
        const QStringList paths = at(row, RouteListModel::pathsRole).toStringList();
        const QList<QUrl> pages = at(row, RouteListModel::pagesRole).value<QList<QUrl>>();
        // Paths and pages are parallel lists, one page for each path of the branch.
        ASSERT_EQ(paths.size(), pages.size());
        EXPECT_EQ(paths.first(), roots[row]);
        // A QUrl path lacks the scheme, so the colon turns it into a resource name QFile can open:
        // qrc:/qt/qml/X.qml is looked up as :/qt/qml/X.qml.
        for (const QUrl &page : pages)
            EXPECT_TRUE(QFile::exists(u":"_s + page.path())) << page.toString().toStdString();
    }
    EXPECT_EQ(at(3, RouteListModel::pathsRole).toStringList(), (QStringList {u"/settings"_s, u"/settings/about"_s}));
    EXPECT_EQ(at(0, RouteListModel::pagesRole).value<QList<QUrl>>(),
        QList<QUrl> {QUrl(u"qrc:/qt/qml/Quorvane/Pages/HomePage.qml"_s)});
}

TEST_F(RouteTableTest, LabelsFollowTheLanguage)
{
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    LocaleSettings::instance().setLocale(AppLocale::zh);
    // One signal spans rows 0 to 3 and names only the label role, so views need not reload paths,
    // icons or pages. The assertion also guards the indexing of changes[0] below.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 3);
    EXPECT_EQ(changes[0][2].value<QList<int>>(), QList<int> {RouteListModel::labelRole});
    EXPECT_EQ(at(0, RouteListModel::labelRole).toString(), u"首页"_s);
    EXPECT_EQ(at(3, RouteListModel::labelRole).toString(), u"设置"_s);
}

TEST(RouterTest, StacksFollowTheTable)
{
    // Trailing slashes are dropped, and a nested page stands on its root. An unknown child gives
    // an empty stack, not its parent's, and a child's name without its root is unknown too.
    const std::pair<QString, QStringList> cases[] = {
        {u"/home"_s, {u"/home"_s}},
        {u"/settings"_s, {u"/settings"_s}},
        {u"/settings/about"_s, {u"/settings"_s, u"/settings/about"_s}},
        {u"/settings/about//"_s, {u"/settings"_s, u"/settings/about"_s}},
        {u"/profiles/"_s, {u"/profiles"_s}},
        {u"/settings/other"_s, {}},
        {u"/about"_s, {}},
        {u""_s, {}},
    };
    for (const auto &[path, stack] : cases)
        EXPECT_EQ(Router::stackFor(path), stack) << path.toStdString();
    for (int branch = 0; branch < Router::instance().branches()->rowCount(); ++branch)
        EXPECT_EQ(Router::branchRoot(branch),
            Router::instance().branches()->index(branch).data(RouteListModel::pathRole).toString());
    // Four branches make 3 the last index, so 4 gives an empty string.
    EXPECT_EQ(Router::branchRoot(4), QString());

    // The rail's choice reaches every branch of the table and no further.
    Router &router = Router::instance();
    // The router is a shared instance, so the test resets it before and after use.
    router.reset();
    router.go(u"/settings/about"_s);
    EXPECT_EQ(router.branch(), 3);
    EXPECT_EQ(router.location(), u"/settings/about"_s);
    // An index past the last branch is ignored, and the router stays on branch 3.
    router.navigate(4);
    EXPECT_EQ(router.branch(), 3);
    router.navigate(2);
    EXPECT_EQ(router.location(), u"/profiles"_s);
    router.reset();
}
