#pragma once
// The proxies page: one tab per proxy group of the running core, the member rows of each group,
// member switches, single and whole-group delay tests, the member order shared by every page, and
// the floating buttons that step aside while the list scrolls down.
//
// Created by the page and destroyed with it. Tests the page started may end after it is gone:
// their delays still reach the controller, but nothing of the page is touched then.

#include "domain/proxy_order.h"
#include "presentation/option_list_model.h"
#include "presentation/proxy_members_model.h"
#include "presentation/scroll_hide_rule.h"
#include "reactive/effect.h"
#include "reactive/signal.h"

#include <QColor>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quorvane {

struct ProxiesTexts;

// The member order chosen on the proxies page: shared by all its instances for the life of the
// process, not saved.
reactive::Signal<SortType> &proxySortType();

class ProxiesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The tabs, in group order; changes only when the tags or their order change.
    Q_PROPERTY(QStringList groupTags READ groupTags NOTIFY groupTagsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    // The member rows of the selected tab; null without tabs.
    Q_PROPERTY(quorvane::ProxyMembersModel *members READ members NOTIFY membersChanged)
    Q_PROPERTY(bool groupTesting READ groupTesting NOTIFY groupTestingChanged)
    Q_PROPERTY(bool speedTestEnabled READ speedTestEnabled NOTIFY groupTestingChanged)
    Q_PROPERTY(bool floatingButtonsShown READ floatingButtonsShown NOTIFY floatingButtonsShownChanged)
    // The member order of every tab.
    Q_PROPERTY(SortOrder sortType READ sortType WRITE setSortType NOTIFY sortTypeChanged)
    // The entries of the sort dialog (values name SortOrder's keys) and of the group dialog (one per
    // tab, valued by its tag); the current one is the order in use and the selected tab.
    Q_PROPERTY(quorvane::OptionListModel *sortOptions READ sortOptions CONSTANT)
    Q_PROPERTY(quorvane::OptionListModel *groupOptions READ groupOptions CONSTANT)
    // The colour of each DelayLevel in the current theme.
    Q_PROPERTY(QVariantList delayColours READ delayColours NOTIFY delayColoursChanged)

public:
    // The member orders as QML names them: the core's, by name, by delay.
    enum class SortOrder { Default, ByName, ByDelay };
    Q_ENUM(SortOrder)

    explicit ProxiesViewModel(QObject *parent = nullptr);
    ~ProxiesViewModel() override;

    QStringList groupTags() const { return _groupTags; }
    int currentIndex() const { return _currentIndex; }
    void setCurrentIndex(int index);
    ProxyMembersModel *members();
    bool groupTesting() const { return _groupTesting.peek(); }
    bool speedTestEnabled() const { return !_groupTesting.peek() && !_groupTags.isEmpty(); }
    bool floatingButtonsShown() const { return _floatingButtons.shown(); }
    SortOrder sortType() const;
    void setSortType(SortOrder order);
    QVariantList delayColours() const { return _delayColours; }
    QSet<QString> testingTags() const { return _testingTags; }
    OptionListModel *sortOptions() { return &_sortOptions; }
    OptionListModel *groupOptions() { return &_groupOptions; }

    // An entry of the sort dialog (a SortOrder key) or of the group dialog (a tag); unknown
    // values change nothing.
    Q_INVOKABLE void chooseSortOrder(const QString &value);
    Q_INVOKABLE void chooseGroup(const QString &tag);

    // A tap on a member row: switches a selectable group's member, or explains why an automatic
    // group cannot be switched.
    Q_INVOKABLE void tapMember(const QString &groupTag, const QString &memberTag);
    // A tap on a member's delay field.
    Q_INVOKABLE void testMember(const QString &memberTag);
    // The speed-test button: measures every member of the selected tab's group.
    Q_INVOKABLE void testGroup();
    // The member list's content moved to `position` (its contentY): see ScrollHideRule.
    Q_INVOKABLE void scrolled(qreal position);

    QCoro::Task<> _selectMember(QString groupTag, QString memberTag);
    QCoro::Task<> _testMember(QString memberTag);
    QCoro::Task<> _testGroup();

signals:
    void groupTagsChanged();
    void currentIndexChanged();
    void membersChanged();
    void groupTestingChanged();
    void floatingButtonsShownChanged();
    void sortTypeChanged();
    void delayColoursChanged();

private:
    void _applyGroupTags(const QStringList &tags);
    ProxyMembersModel *_modelFor(const QString &groupTag);
    void _rebuild(ProxyMembersModel &model, const QList<ProxyGroup> &groups, const QHash<QString, QString> &automatic);
    void _rebuildAll();
    // Single tests start and end: the rows of that tag change in every tab made so far.
    void _markTesting(const QString &memberTag, bool testing);
    void _delaysChanged(const QStringList &tags);
    void _applyDelays();
    void _updateDelayColours();
    void _updateSortOptions(const ProxiesTexts &texts);
    void _updateGroupOptions();

    // False once the page is gone; work it started checks this after every wait.
    std::shared_ptr<bool> _shown = std::make_shared<bool>(true);
    QSet<QString> _testingTags;
    reactive::Signal<bool> _groupTesting {false};
    QStringList _groupTags;
    int _currentIndex = 0;
    ScrollHideRule _floatingButtons;
    bool _rebuildScheduled = false;
    bool _delaysScheduled = false;
    // Tags whose delays changed since the rows last took them; every tag once past a bound.
    QStringList _changedDelayTags;
    bool _allDelaysChanged = false;
    SortType _sortType = SortType::defaults;
    QVariantList _delayColours;
    QHash<QString, ProxyMembersModel *> _models; // group tag -> rows, made when first shown
    OptionListModel _sortOptions {this};
    OptionListModel _groupOptions {this};
    std::unique_ptr<reactive::Effect> _tagsEffect;
    std::unique_ptr<reactive::Effect> _rowsEffect;
    std::unique_ptr<reactive::Effect> _groupTestingEffect;
    std::unique_ptr<reactive::Effect> _languageEffect;
};

} // namespace quorvane
