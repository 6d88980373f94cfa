#pragma once
// The main router: the location, one page stack per branch of the navigation rail (a branch keeps
// its pages while another branch is shown), and the not-found state. QML draws what it says; the
// routes themselves are the table in route_table.h.

#include "presentation/route_table.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quorvane {

class Router : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(int branch READ branch NOTIFY locationChanged)
    // One list of paths per branch, bottom of the stack first.
    Q_PROPERTY(QVariantList stacks READ stacks NOTIFY locationChanged)
    // The path asked for when no route matched it; empty while a page is shown.
    Q_PROPERTY(QString notFoundPath READ notFoundPath NOTIFY locationChanged)
    // The branches in rail order, with their pages.
    Q_PROPERTY(quorvane::RouteListModel *branches READ branches CONSTANT)

public:
    static Router &instance();
    static Router *create(QQmlEngine *, QJSEngine *);

    QString location() const;
    int branch() const { return _branch; }
    QVariantList stacks() const;
    QStringList stack(int branch) const { return _stacks.value(branch); }
    QString notFoundPath() const { return _notFound; }
    RouteListModel *branches() { return &_branches; }

    // The root path of a branch ("/home" for 0), empty for an index out of range.
    static QString branchRoot(int branch);
    // The stack a path stands for, bottom first; empty when no route matches.
    static QStringList stackFor(const QString &path);

    // Goes to `path`: its branch becomes current with the path's stack; an unknown path shows the
    // not-found page.
    Q_INVOKABLE void go(const QString &path);
    // Puts `path` on top of the current branch's stack when it belongs to that branch.
    Q_INVOKABLE void push(const QString &path);
    // Leaves the top page of the current branch; the root stays.
    Q_INVOKABLE void pop();
    // The rail's choice: another branch is shown as it was left; the current one goes back to its
    // root.
    Q_INVOKABLE void navigate(int branch);

    // Back to "/home" with fresh stacks (a new main router).
    void reset();

signals:
    void locationChanged();

private:
    Router();
    static int branchOf(const QString &path);

    RouteListModel _branches;
    int _branch = 0;
    QList<QStringList> _stacks;
    QString _notFound;
};

} // namespace quorvane
