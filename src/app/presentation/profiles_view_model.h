#pragma once
// The profiles page: its cards, fed by the profiles, the selection, the refreshes running, the
// relative-time tick and the language; and its actions (select, refresh, edit, remove, add from a
// file or a URL). Work a page started may end after the page is gone: its result then changes
// the profiles only, never the screen.

#include "presentation/profile_cards_model.h"
#include "presentation/scroll_hide_rule.h"
#include "reactive/effect.h"
#include "reactive/signal.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace quorvane {

class ProfilesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One row per profile in list order, changed in place.
    Q_PROPERTY(quorvane::ProfileCardsModel *cards READ cards CONSTANT)
    Q_PROPERTY(bool addButtonShown READ addButtonShown NOTIFY addButtonShownChanged)
    // An import from the URL dialog is running: the dialog's field and buttons are disabled.
    Q_PROPERTY(bool urlImporting READ urlImporting NOTIFY urlImportingChanged)
    Q_PROPERTY(int timeagoTick READ timeagoTick NOTIFY timeagoTickChanged)

public:
    // How often the relative times are worked out again.
    static constexpr std::chrono::seconds timeagoPeriod {600};

    explicit ProfilesViewModel(QObject *parent = nullptr);
    ~ProfilesViewModel() override;

    ProfileCardsModel *cards() { return &_cards; }
    bool addButtonShown() const { return _addButton.shown(); }
    bool urlImporting() const { return _urlImporting; }
    int timeagoTick() const { return _timeagoTick.peek(); }

    // Two columns where the width exceeds 400 logical pixels, else one.
    Q_INVOKABLE int columnsFor(qreal width) const;
    // The card grid's content moved to `position` (its contentY): see ScrollHideRule.
    Q_INVOKABLE void scrolled(qreal position);

    Q_INVOKABLE void select(const QString &file);
    Q_INVOKABLE void refresh(const QString &file);
    Q_INVOKABLE void remove(const QString &file);
    // The edit dialog's OK. False (the dialog stays open) where a url profile's URL is blank;
    // otherwise the change is applied and the dialog closes.
    Q_INVOKABLE bool submitEdit(const QString &file, const QString &name, const QString &url, const QString &interval);
    Q_INVOKABLE void addFromFile();
    // The edit dialog's copy button.
    Q_INVOKABLE void copyToClipboard(const QString &text);
    // The URL dialog's submit; nothing for a blank text or while an import runs.
    // urlImportSucceeded closes the dialog; a failure shows the error and leaves it open.
    Q_INVOKABLE void submitUrl(const QString &text);

signals:
    void timeagoTickChanged();
    void addButtonShownChanged();
    void urlImportingChanged();
    void urlImportSucceeded();

private:
    QCoro::Task<> _update(QString file);
    QCoro::Task<> _remove(QString file);
    QCoro::Task<> _applyUrlChange(QString file, QString name, QString url, qint64 interval);
    QCoro::Task<> _addFromFile();
    QCoro::Task<> _addFromUrl(QString url);
    void setUrlImporting(bool importing);

    ProfileCardsModel _cards {this};
    ScrollHideRule _addButton;
    bool _urlImporting = false;
    reactive::Signal<int> _timeagoTick {0};
    QTimer _timeagoTimer;
    // Last member: the effect ends before the values it reads.
    std::unique_ptr<reactive::Effect> _effect;
};

} // namespace quorvane
