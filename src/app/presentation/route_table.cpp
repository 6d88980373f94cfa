/*
 * Builds the table of navigation branches once and offers it as a list model with one row per
 * branch. The rows stay fixed after that, so the model never inserts, removes or resets; an effect
 * only announces new labels when the language changes.
 */
#include "presentation/route_table.h"

#include "i18n/locale_settings.h"
#include "reactive/effect.h"

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// The name is the bare QML file name: "HomePage" gives qrc:/qt/qml/Quorvane/Pages/HomePage.qml.
QUrl pageFile(const QString &name)
{
    return QUrl(u"qrc:/qt/qml/Quorvane/Pages/"_s + name + u".qml"_s);
}

} // namespace

const QList<RouteBranch> &routeBranches()
{
    // Labels are functions, not texts, because the table is built once and must outlive a language
    // change. Each branch needs at least one route, since readers call routes.first() unchecked.
    static const QList<RouteBranch> branches {
        {[](const Translations &texts) { return texts.nav.home; }, u"home"_s, u"outlined"_s,
            {{u"/home"_s, {}, pageFile(u"HomePage"_s)}}},
        {[](const Translations &texts) { return texts.nav.proxies; }, u"cloud"_s, u"outlined"_s,
            {{u"/proxies"_s, {}, pageFile(u"ProxiesPage"_s)}}},
        {[](const Translations &texts) { return texts.nav.profiles; }, u"code"_s, u"rounded"_s,
            {{u"/profiles"_s, {}, pageFile(u"ProfilesPage"_s)}}},
        {[](const Translations &texts) { return texts.nav.settings; }, u"settings"_s, u"outlined"_s,
            {{u"/settings"_s, {}, pageFile(u"SettingsPage"_s)},
                {u"/settings/about"_s, u"/settings"_s, pageFile(u"AboutPage"_s)}}},
    };
    return branches;
}

RouteListModel::RouteListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Reading the locale inside the effect is what makes it run again; without that read the
    // labels would keep the old language in the view.
    _languageEffect = std::make_unique<reactive::Effect>([this] {
        LocaleSettings::instance().currentLocale(); // subscribes to the language
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {labelRole});
    });
}

RouteListModel::~RouteListModel() = default;

int RouteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(routeBranches().size());
}

QVariant RouteListModel::data(const QModelIndex &index, int role) const
{
    // Also rejects rows out of range, so the table lookup below needs no check of its own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RouteBranch &branch = routeBranches()[index.row()];
    switch (role) {
    case pathRole: return branch.routes.first().path;
    case labelRole: return branch.label(t());
    case iconNameRole: return branch.iconName;
    case iconVariantRole: return branch.iconVariant;
    case pathsRole: {
        QStringList paths;
        for (const Route &route : branch.routes)
            paths.append(route.path);
        return paths;
    }
    // Same order as pathsRole, so entry i of both lists describes one page.
    case pagesRole: {
        QList<QUrl> pages;
        for (const Route &route : branch.routes)
            pages.append(route.page);
        return QVariant::fromValue(pages);
    }
    default: return {};
    }
}

QHash<int, QByteArray> RouteListModel::roleNames() const
{
    return {{pathRole, "path"}, {labelRole, "label"}, {iconNameRole, "iconName"}, {iconVariantRole, "iconVariant"},
        {pathsRole, "paths"}, {pagesRole, "pages"}};
}

} // namespace quorvane
