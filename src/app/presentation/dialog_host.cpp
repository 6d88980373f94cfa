/*
 * Opens dialogs for coroutines that wait for the answer, and runs the single message bar with its
 * queue. choose() stores a pending entry, signals the dialog layer and waits; finish() with the
 * same id stores the answer and wakes it. The other dialogs are built on choose(). Messages pass
 * through _present(), and one timer moves the bar to the next or hides it. Both parts need an
 * attached layer, and the last detach() ends what is still open.
 */
#include "presentation/dialog_host.h"

#include "i18n/locale_settings.h"
#include "presentation/platform_services.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorvane {

DialogHost &DialogHost::instance()
{
    static DialogHost *host = new DialogHost; // process-wide, shared with the QML engine
    return *host;
}

DialogHost::DialogHost()
{
    _messageTimer.setSingleShot(true);
    connect(&_messageTimer, &QTimer::timeout, this, &DialogHost::_messageTimedOut);
}

DialogHost *DialogHost::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

QCoro::Task<std::optional<QString>> DialogHost::choose(
    QString title, QString message, QList<DialogAction> actions, bool selectableMessage)
{
    if (!hasContext())
        co_return std::nullopt;
    const int id = _nextId++;
    auto pending = std::make_shared<Pending>();
    // Stored before the signal, so a handler that calls finish() straight away finds the entry.
    _pending.insert(id, pending);
    // The host is the parent, so the model outlives the signal and stays until finish() schedules
    // its deletion.
    pending->actions = new DialogActionsModel(std::move(actions), this);
    emit dialogRequested(id, title, message, pending->actions, selectableMessage);
    co_await pending->done->wait();
    co_return pending->result;
}

QCoro::Task<bool> DialogHost::showErrorDialog(QString message)
{
    // (g++ 12 cannot build a braced list inside a co_await expression: the list is made first.)
    const Translations &texts = t();
    QList<DialogAction> actions;
    actions.append({u"copy"_s, texts.dialogs.copy, ButtonKind::Text});
    actions.append({u"ok"_s, texts.dialogs.confirm, ButtonKind::Filled});
    const std::optional<QString> choice = co_await choose(texts.dialogs.error, message, std::move(actions), true);
    // Only a missing context gives no value; a dismissal gives "" and still returns true, as the
    // dialog was shown.
    if (!choice)
        co_return false;
    if (*choice == u"copy"_s)
        PlatformServices::instance().clipboard().setText(message);
    co_return true;
}

QCoro::Task<bool> DialogHost::confirm(QString title, QString message, QString confirmText, bool destructive)
{
    QList<DialogAction> actions;
    actions.append({u"cancel"_s, t().dialogs.cancel, ButtonKind::Text});
    actions.append({u"confirm"_s, confirmText, destructive ? ButtonKind::Danger : ButtonKind::Filled});
    const std::optional<QString> choice = co_await choose(title, message, std::move(actions));
    // No context (no value) and dismissal ("") both compare unequal, so each counts as a refusal.
    co_return choice == u"confirm"_s;
}

void DialogHost::showMessage(const QString &text, MessageOptions options)
{
    if (!hasContext())
        return;
    const Message message {text, options.duration > 0ms ? options.duration : MessageOptions::defaultDuration};
    // With A on screen, a queued B waits; an unqueued C then drops B and replaces A at once. A
    // queued message with nothing on screen is shown right away.
    if (options.queued && _messageShown) {
        _waitingMessages.append(message);
        return;
    }
    if (!options.queued)
        _waitingMessages.clear();
    _present(message);
}

QStringList DialogHost::waitingMessages() const
{
    QStringList texts;
    for (const Message &message : _waitingMessages)
        texts.append(message.text);
    return texts;
}

void DialogHost::_present(const Message &message)
{
    _messageText = message.text;
    _messageShown = true;
    // Starting a running timer restarts it, so a replacing message gets its full duration.
    _messageTimer.start(message.duration);
    emit messageChanged();
}

void DialogHost::_messageTimedOut()
{
    if (!_waitingMessages.isEmpty()) {
        _present(_waitingMessages.takeFirst());
        return;
    }
    // The text stays for the fade-out; only the flag changes.
    _messageShown = false;
    emit messageChanged();
}

void DialogHost::_clearMessages()
{
    _waitingMessages.clear();
    _messageTimer.stop();
    // Emits nothing when the bar is already hidden and its text empty.
    if (!_messageShown && _messageText.isEmpty())
        return;
    _messageShown = false;
    _messageText.clear();
    emit messageChanged();
}

void DialogHost::attach()
{
    // Layers are counted, so only the first attach and the last detach change hasContext.
    if (++_attached == 1)
        emit hasContextChanged();
}

void DialogHost::detach()
{
    if (_attached == 0)
        return;
    if (--_attached > 0)
        return;
    // The window's dialog layer is gone: every open dialog counts as dismissed.
    const QList<int> open = _pending.keys();
    // Walks a copy of the keys because finish() removes entries. The count is already 0, so a
    // caller that wakes here and asks for another dialog gets no value instead of waiting forever.
    for (int id : open)
        finish(id, QString());
    // The message bar went with the layer.
    _clearMessages();
    emit hasContextChanged();
}

void DialogHost::finish(int id, const QString &actionId)
{
    // Taking the entry out makes a second finish() for the same id, or an unknown id, do nothing.
    const std::shared_ptr<Pending> pending = _pending.take(id);
    if (!pending)
        return;
    pending->result = actionId;
    // The dialog still reads its actions while it closes.
    if (pending->actions)
        pending->actions->deleteLater();
    // The result must be set before this, since the waiting choose() reads it once it resumes.
    pending->done->complete();
    emit dialogClosed(id);
}

} // namespace quorvane
