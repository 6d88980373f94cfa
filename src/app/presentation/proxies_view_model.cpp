/*
 * Feeds the proxies page from LibCore's groups, selections and delays and sends the user's choices
 * and delay tests back to it. Effects and the delay table's signal report changes; row rebuilds
 * and delay updates are queued on the event loop, so a burst is applied once. Each group gets its
 * own member model when first asked for, kept in _models until the group goes away. Tests and
 * selections are coroutines that may outlive the page, so each holds a copy of the _shown pointer
 * and checks it before touching the page again.
 */
#include "presentation/proxies_view_model.h"

#include "core/lib_core.h"
#include "i18n/locale_settings.h"
#include "presentation/dialog_host.h"
#include "presentation/theme.h"
#include "utils/errors.h"
#include "utils/log_file.h"

#include <QMetaEnum>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Past this many changed delays before the rows take them, every row is refreshed in one pass.
constexpr qsizetype maxSeparateDelayChanges = 256;

QStringList tagsOf(const QList<ProxyGroup> &groups)
{
    QStringList tags;
    tags.reserve(groups.size());
    for (const ProxyGroup &group : groups)
        tags.append(group.tag);
    return tags;
}

// A member that is itself an automatic group shows the member that group uses now.
QHash<QString, QString> automaticSelections(const QList<ProxyGroup> &groups)
{
    // For example, a urltest group "auto" that now uses "node1" gives the entry auto to node1. A
    // group that has picked nothing gets no entry.
    QHash<QString, QString> selections;
    for (const ProxyGroup &group : groups) {
        if (group.type == u"urltest"_s && !group.selected.isEmpty())
            selections.insert(group.tag, group.selected);
    }
    return selections;
}

// The result points into the given list, so it is valid only while that list lives and is not
// modified; null means no group has the tag.
const ProxyGroup *findGroup(const QList<ProxyGroup> &groups, const QString &tag)
{
    const auto found
        = std::find_if(groups.cbegin(), groups.cend(), [&tag](const ProxyGroup &g) { return g.tag == tag; });
    return found == groups.cend() ? nullptr : &*found;
}

// Indexed by DelayLevel; "none" is the theme's disabled colour.
QVariantList delayColoursFor(bool dark, const QColor &disabled)
{
    if (dark)
        return {disabled, QColor(0x66BB6A), QColor(0xFFEE58), QColor(0xEF5350)};
    return {disabled, QColor(0x2E7D32), QColor(0xF9A825), QColor(0xC62828)};
}

// The enumerator's own name is the option's value, so ByName becomes "ByName". chooseSortOrder
// turns the same text back into the enumerator, which ties the two functions together.
QString sortKey(ProxiesViewModel::SortOrder order)
{
    return QString::fromLatin1(QMetaEnum::fromType<ProxiesViewModel::SortOrder>().valueToKey(int(order)));
}

} // namespace

// One signal for the whole process, created on first use. The chosen order therefore outlasts a
// page, and a new page starts from it in its constructor.
reactive::Signal<SortType> &proxySortType()
{
    static reactive::Signal<SortType> sortType {SortType::defaults};
    return sortType;
}

ProxiesViewModel::ProxiesViewModel(QObject *parent)
    : QObject(parent)
{
    LibCore &core = LibCore::instance();
    // The starting state is read with peek and filled in before the effects exist, so that they
    // have something to compare against and report only real differences.
    _groupTags = tagsOf(core.proxyGroups.peek());
    _sortType = proxySortType().peek();
    _updateGroupOptions();
    _updateDelayColours();
    connect(&Theme::instance(), &Theme::coloursChanged, this, &ProxiesViewModel::_updateDelayColours);

    _tagsEffect = std::make_unique<reactive::Effect>([this] {
        const QStringList tags = tagsOf(LibCore::instance().proxyGroups.get());
        // The groups signal also changes when only members or selections do. Comparing the tags
        // keeps the current group and its models untouched in that case. The update runs untracked
        // so that nothing it reads becomes a dependency of this effect.
        if (tags != _groupTags)
            reactive::untracked([&] { _applyGroupTags(tags); });
    });
    _rowsEffect = std::make_unique<reactive::Effect>([this] {
        LibCore &core = LibCore::instance();
        // The values are dropped on purpose: reading them with get is what makes this effect run
        // again when they change. The queued rebuild reads the then current values with peek.
        core.proxyGroups.get();
        core.selectedProxies.get();
        const SortType sort = proxySortType().get();
        reactive::untracked([&] {
            if (sort != _sortType) {
                // _sortType is stored first because sortType() in the next line and the rebuild
                // both read it.
                _sortType = sort;
                _sortOptions.setCurrent(sortKey(sortType()));
                emit sortTypeChanged();
            }
        });
        // Changes that come together (groups, then their selections) make one rebuild.
        if (!_rebuildScheduled) {
            _rebuildScheduled = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the rebuild, so a change raised while it runs can schedule
                    // another one.
                    _rebuildScheduled = false;
                    _rebuildAll();
                },
                Qt::QueuedConnection);
        }
    });
    connect(&core.proxyDelays, &ProxyDelayTable::changed, this, &ProxiesViewModel::_delaysChanged);
    _groupTestingEffect = std::make_unique<reactive::Effect>([this] {
        _groupTesting.get();
        reactive::untracked([this] { emit groupTestingChanged(); });
    });
    // Reading t() ties the sort dialog's labels to the language.
    _languageEffect = std::make_unique<reactive::Effect>([this] {
        const ProxiesTexts &texts = t().proxies;
        reactive::untracked([this, &texts] { _updateSortOptions(texts); });
    });
}

ProxiesViewModel::~ProxiesViewModel()
{
    *_shown = false;
}

// Order matters here: the tags, index, models and options are all brought up to date before the
// first signal, because a handler may read any of the properties at once. An index past the end
// falls back to the first group: with index 2 and only two tags left it becomes 0.
void ProxiesViewModel::_applyGroupTags(const QStringList &tags)
{
    _groupTags = tags;
    if (_currentIndex >= tags.size())
        _currentIndex = 0;
    for (auto it = _models.begin(); it != _models.end();) {
        if (tags.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->deleteLater(); // the list view may still hold it until membersChanged
        it = _models.erase(it);
    }
    _updateGroupOptions();
    emit groupTagsChanged();
    emit currentIndexChanged();
    emit membersChanged();
    emit groupTestingChanged();
}

void ProxiesViewModel::setCurrentIndex(int index)
{
    // Also rejects the -1 that chooseGroup passes for an unknown tag.
    if (index < 0 || index >= _groupTags.size() || index == _currentIndex)
        return;
    _currentIndex = index;
    _groupOptions.setCurrent(_groupTags.value(index));
    emit currentIndexChanged();
    emit membersChanged();
}

ProxyMembersModel *ProxiesViewModel::members()
{
    if (_groupTags.isEmpty())
        return nullptr;
    return _modelFor(_groupTags.value(_currentIndex));
}

// Models are built lazily, so groups never opened cost nothing on a rebuild. A new model is filled
// at once, since the next _rebuildAll may be long in coming.
ProxyMembersModel *ProxiesViewModel::_modelFor(const QString &groupTag)
{
    if (ProxyMembersModel *model = _models.value(groupTag))
        return model;
    auto *model = new ProxyMembersModel(groupTag, this);
    _models.insert(groupTag, model);
    const QList<ProxyGroup> &groups = LibCore::instance().proxyGroups.peek();
    _rebuild(*model, groups, automaticSelections(groups));
    return model;
}

// Gathers everything a model's rows depend on. The group pointer is null when the tag is no longer
// in the list, and it points into groups, which must stay alive during the call.
void ProxiesViewModel::_rebuild(
    ProxyMembersModel &model, const QList<ProxyGroup> &groups, const QHash<QString, QString> &automatic)
{
    const LibCore &core = LibCore::instance();
    model.rebuild(ProxyMembersModel::Inputs {
        .group = findGroup(groups, model.groupTag()),
        .selected = core.selectedProxies.peek().value(model.groupTag()),
        .testing = _testingTags,
        .sort = _sortType,
        .delays = core.proxyDelays.peek(),
        .automaticSelections = automatic,
    });
}

void ProxiesViewModel::_rebuildAll()
{
    if (_models.isEmpty())
        return;
    const QList<ProxyGroup> &groups = LibCore::instance().proxyGroups.peek();
    // Worked out once and shared, as the result is the same for every model.
    const QHash<QString, QString> automatic = automaticSelections(groups);
    for (ProxyMembersModel *model : std::as_const(_models))
        _rebuild(*model, groups, automatic);
}

// The tag is kept in _testingTags as well as passed to the existing models, so a model created or
// rebuilt during a test shows the mark too. A member may belong to several groups, hence the loop
// over all models.
void ProxiesViewModel::_markTesting(const QString &memberTag, bool testing)
{
    if (testing)
        _testingTags.insert(memberTag);
    else
        _testingTags.remove(memberTag);
    for (ProxyMembersModel *model : std::as_const(_models))
        model->setTesting(memberTag, testing);
}

void ProxiesViewModel::_delaysChanged(const QStringList &tags)
{
    // Collected and applied in an event of their own: storing a large result and updating the
    // rows then take two short turns of the loop instead of one long one.
    if (!_allDelaysChanged) {
        // With 200 tags collected, 56 more make 256 and are still listed one by one, while 57 more
        // switch to a full refresh. From then on the tags no longer matter and are not collected
        // until _applyDelays resets the flag.
        if (_changedDelayTags.size() + tags.size() > maxSeparateDelayChanges) {
            _allDelaysChanged = true;
            _changedDelayTags.clear();
        } else {
            _changedDelayTags.append(tags);
        }
    }
    if (_delaysScheduled)
        return;
    _delaysScheduled = true;
    QMetaObject::invokeMethod(this, &ProxiesViewModel::_applyDelays, Qt::QueuedConnection);
}

void ProxiesViewModel::_applyDelays()
{
    // The flag and both collections are reset before the rows are touched, so changes arriving
    // meanwhile start a new batch instead of being lost.
    _delaysScheduled = false;
    const ProxyDelays &delays = LibCore::instance().proxyDelays.peek();
    const QStringList tags = std::exchange(_changedDelayTags, {});
    const bool all = std::exchange(_allDelaysChanged, false);
    for (ProxyMembersModel *model : std::as_const(_models)) {
        if (all)
            model->updateDelays(delays);
        else
            model->updateDelays(delays, tags);
    }
}

void ProxiesViewModel::_updateDelayColours()
{
    const Theme &theme = Theme::instance();
    QVariantList colours = delayColoursFor(theme.dark(), theme.disabled());
    // A colour change in the theme that leaves these four as they were does not make QML evaluate
    // its bindings again.
    if (colours == _delayColours)
        return;
    _delayColours = std::move(colours);
    emit delayColoursChanged();
}

ProxiesViewModel::SortOrder ProxiesViewModel::sortType() const
{
    switch (_sortType) {
    case SortType::name: return SortOrder::ByName;
    case SortType::delay: return SortOrder::ByDelay;
    case SortType::defaults: break;
    }
    return SortOrder::Default;
}

// Writes only the shared signal. _rowsEffect sees the change, updates _sortType and the options,
// emits sortTypeChanged and schedules the rebuild, so a change made anywhere else takes the same
// path.
void ProxiesViewModel::setSortType(SortOrder order)
{
    switch (order) {
    case SortOrder::Default: proxySortType().set(SortType::defaults); return;
    case SortOrder::ByName: proxySortType().set(SortType::name); return;
    case SortOrder::ByDelay: proxySortType().set(SortType::delay); return;
    }
    // Another number from QML: nothing changes.
}

void ProxiesViewModel::chooseSortOrder(const QString &value)
{
    bool known = false;
    // A text that names no enumerator leaves known false and the order as it is.
    const int order = QMetaEnum::fromType<SortOrder>().keyToValue(value.toLatin1().constData(), &known);
    if (known)
        setSortType(static_cast<SortOrder>(order));
}

void ProxiesViewModel::chooseGroup(const QString &tag)
{
    setCurrentIndex(static_cast<int>(_groupTags.indexOf(tag)));
}

void ProxiesViewModel::_updateSortOptions(const ProxiesTexts &texts)
{
    using enum SortOrder;
    _sortOptions.setOptions({{sortKey(Default), texts.sortDefault}, {sortKey(ByName), texts.sortByName},
        {sortKey(ByDelay), texts.sortByDelay}});
    _sortOptions.setCurrent(sortKey(sortType()));
}

void ProxiesViewModel::_updateGroupOptions()
{
    std::vector<Option> options;
    options.reserve(static_cast<std::size_t>(_groupTags.size()));
    for (const QString &tag : std::as_const(_groupTags))
        options.emplace_back(tag, tag);
    _groupOptions.setOptions(std::move(options));
    // With no groups, value() gives an empty string, so no option is current.
    _groupOptions.setCurrent(_groupTags.value(_currentIndex));
}

// Only a selectable group lets the user pick a member; for the others a hint explains why the tap
// changes nothing. A group that has disappeared since the tap is ignored.
void ProxiesViewModel::tapMember(const QString &groupTag, const QString &memberTag)
{
    const ProxyGroup *group = findGroup(LibCore::instance().proxyGroups.peek(), groupTag);
    if (!group)
        return;
    if (group->selectable)
        _selectMember(groupTag, memberTag);
    else
        DialogHost::instance().showMessage(t().proxies.autoGroupHint);
}

// The tags are taken by value because the coroutine goes on after the caller's strings may be
// gone.
QCoro::Task<> ProxiesViewModel::_selectMember(QString groupTag, QString memberTag)
{
    const std::shared_ptr<bool> shown = _shown;
    std::exception_ptr failure;
    try {
        co_await LibCore::instance().selectProxy(groupTag, memberTag);
    } catch (...) {
        // co_await is not allowed inside a catch block, so the exception is kept and shown after
        // it.
        failure = std::current_exception();
    }
    if (failure && *shown)
        co_await DialogHost::instance().showErrorDialog(t().proxies.switchFailed(errorText(failure)));
}

void ProxiesViewModel::testMember(const QString &memberTag)
{
    _testMember(memberTag);
}

QCoro::Task<> ProxiesViewModel::_testMember(QString memberTag)
{
    const std::shared_ptr<bool> shown = _shown;
    _markTesting(memberTag, true);
    try {
        // A result of 0 or below is not stored. A delay that is stored goes to LibCore even when
        // the page has closed, because it does not belong to the page.
        const qint64 delay = co_await LibCore::instance().testDelay(memberTag);
        if (delay > 0)
            LibCore::instance().updateProxyDelay(memberTag, delay);
    } catch (...) {
        writeLog(u"testDelay(%1) error: %2"_s.arg(memberTag, errorText(std::current_exception())), u"delay"_s,
            LogLevel::warning);
    }
    // The marks belong to this page; a page shown later starts without them.
    if (*shown)
        _markTesting(memberTag, false);
}

void ProxiesViewModel::testGroup()
{
    if (!speedTestEnabled())
        return;
    _testGroup();
}

QCoro::Task<> ProxiesViewModel::_testGroup()
{
    const std::shared_ptr<bool> shown = _shown;
    LibCore &core = LibCore::instance();
    // A copy, not a reference: group points into it across the co_await, during which LibCore may
    // replace its own list.
    const QList<ProxyGroup> groups = core.proxyGroups.peek();
    if (_currentIndex < 0 || _currentIndex >= groups.size())
        co_return;
    const ProxyGroup &group = groups[_currentIndex];
    if (group.items.isEmpty())
        co_return;
    // Set only after the early returns, so none of them can leave the page marked as testing.
    _groupTesting.set(true);
    // The members show no delay until their new ones arrive.
    QStringList tags;
    tags.reserve(group.items.size());
    for (const ProxyGroupItem &item : group.items)
        tags.append(item.tag);
    core.proxyDelays.remove(tags);
    try {
        const ProxyDelays results = co_await LibCore::instance().testGroupDelay(group.tag);
        if (!results.isEmpty())
            LibCore::instance().updateProxyDelays(results);
    } catch (...) {
        writeLog(u"testGroupDelay(%1) failed: %2"_s.arg(group.tag, errorText(std::current_exception())), u"proxies"_s,
            LogLevel::warning);
    }
    // After the page is destroyed _groupTesting no longer exists, so the check on the shared flag
    // must come first.
    if (*shown)
        _groupTesting.set(false);
}

void ProxiesViewModel::scrolled(qreal position)
{
    // The signal goes out only when scrolledTo returns true, not on every scroll step.
    if (_floatingButtons.scrolledTo(position))
        emit floatingButtonsShownChanged();
}

} // namespace quorvane
