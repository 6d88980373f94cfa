/*
 * Holds the current branch, one page stack per branch and the unmatched path, and emits
 * locationChanged after each change to them. go() replaces a branch's stack with the one derived
 * from the route table, push() and pop() work on its top, and navigate() switches branches. Each
 * stack always keeps its root, which is why last() can be called on it unchecked.
 */
#include "presentation/router.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

const QStringList &roots()
{
    static const QStringList list = [] {
        QStringList paths;
        for (const RouteBranch &branch : routeBranches())
            paths.append(branch.routes.first().path);
        return paths;
    }();
    return list;
}

// The pointer leads into the static route table and stays valid. No route has an empty path, so a
// root's empty parent finds nothing and ends the walk in stackFor().
const Route *findRoute(const QString &path)
{
    for (const RouteBranch &branch : routeBranches()) {
        for (const Route &route : branch.routes) {
            if (route.path == path)
                return &route;
        }
    }
    return nullptr;
}

} // namespace

Router &Router::instance()
{
    static Router *router = new Router; // process-wide, shared with the QML engine
    return *router;
}

Router *Router::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine would take ownership of the singleton and delete it while C++
    // code still uses it.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

Router::Router()
{
    reset();
}

void Router::reset()
{
    _branch = 0;
    _notFound.clear();
    _stacks.clear();
    for (const QString &root : roots())
        _stacks.append(QStringList {root});
    emit locationChanged();
}

QString Router::branchRoot(int branch)
{
    return roots().value(branch);
}

int Router::branchOf(const QString &path)
{
    // The added slash keeps a path like "/homepage" out of "/home", while "/settings/about" gives
    // 3.
    for (int i = 0; i < roots().size(); ++i) {
        if (path == roots()[i] || path.startsWith(roots()[i] + u'/'))
            return i;
    }
    return -1;
}

QStringList Router::stackFor(const QString &path)
{
    QString normalised = path;
    while (normalised.size() > 1 && normalised.endsWith(u'/'))
        normalised.chop(1);
    QStringList stack;
    // Walks from the page up through its parents, so "/settings/about" becomes ["/settings",
    // "/settings/about"].
    for (const Route *route = findRoute(normalised); route; route = findRoute(route->parent))
        stack.prepend(route->path);
    return stack;
}

QString Router::location() const
{
    if (!_notFound.isEmpty())
        return _notFound;
    return _stacks.value(_branch).value(_stacks.value(_branch).size() - 1);
}

QVariantList Router::stacks() const
{
    QVariantList list;
    for (const QStringList &stack : _stacks)
        list.append(stack);
    return list;
}

void Router::go(const QString &path)
{
    const QStringList stack = stackFor(path);
    if (stack.isEmpty()) {
        // An empty _notFound means that a page is shown, so an empty path is recorded as "/". The
        // branch and stacks stay as they were.
        _notFound = path.isEmpty() ? u"/"_s : path;
        emit locationChanged();
        return;
    }
    _notFound.clear();
    _branch = branchOf(stack.first());
    _stacks[_branch] = stack;
    emit locationChanged();
}

void Router::push(const QString &path)
{
    const QStringList stack = stackFor(path);
    // Appending only makes sense on the visible branch; from "/home", "/settings/about" goes
    // through go(), which also puts "/settings" beneath it.
    if (stack.isEmpty() || branchOf(path) != _branch || !_notFound.isEmpty()) {
        go(path);
        return;
    }
    if (_stacks[_branch].last() == path)
        return;
    _stacks[_branch].append(path);
    emit locationChanged();
}

void Router::pop()
{
    if (_stacks[_branch].size() <= 1)
        return;
    _stacks[_branch].removeLast();
    emit locationChanged();
}

void Router::navigate(int branch)
{
    if (branch < 0 || branch >= roots().size())
        return;
    // Choosing the current branch again drops its upper pages, but when the not-found page is
    // showing it only dismisses that page and keeps the stack.
    if (branch == _branch && _notFound.isEmpty())
        _stacks[branch] = QStringList {branchRoot(branch)};
    _notFound.clear();
    _branch = branch;
    emit locationChanged();
}

} // namespace quorvane
