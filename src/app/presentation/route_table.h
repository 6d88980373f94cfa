#pragma once
// The routes of the main router in one table: the branches of the navigation rail in rail order,
// each with its label and icon and its pages, root first. The router takes its paths from here and
// the window takes its rail entries and page files from RouteListModel.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace reactive {
class Effect;
}

namespace quorvane {

class Translations;

// One page: its path, and the path of the page below it on its branch's stack ("" for a root).
struct Route {
    QString path;
    QString parent;
    QUrl page; // the QML file that draws it
};

struct RouteBranch {
    QString (*label)(const Translations &texts);
    QString iconName;
    QString iconVariant; // the icon font: "outlined" or "rounded"
    QList<Route> routes; // the root first
};

// The branches in rail order.
const QList<RouteBranch> &routeBranches();

// The branches as the window lists them: one row per branch, in rail order. The labels follow the
// interface language; nothing else changes.
class RouteListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the router's branches")

public:
    enum Role {
        pathRole = Qt::UserRole + 1, // the branch's root
        labelRole,
        iconNameRole,
        iconVariantRole,
        pathsRole, // every page's path, the root first
        pagesRole, // the page file of each of those paths
    };
    Q_ENUM(Role)

    explicit RouteListModel(QObject *parent = nullptr);
    ~RouteListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::unique_ptr<reactive::Effect> _languageEffect;
};

} // namespace quorvane
