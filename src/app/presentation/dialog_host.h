#pragma once
// The one place that opens dialogs and message bars for code that is not a screen (tray, deep
// links, the start-up update check) and for view models. The window's dialog layer attaches
// itself when the main router is shown; until then there is no context and nothing is shown.
//
// The message bar shows one message at a time: the host decides which and for how long, and the
// dialog layer shows what it says.
//
// A dialog is a title, a message and a row of actions; awaiting it gives the chosen action's id,
// "" when the dialog was dismissed (Esc, or the window went away), or nothing without a context.

#include "presentation/dialog_actions_model.h"
#include "utils/completion.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace quorvane {

// How a message bar appears: how long it stays (the default for none or less), and whether it
// waits behind the one on screen (queued) or replaces it and drops those waiting.
struct MessageOptions {
    static constexpr std::chrono::milliseconds defaultDuration {4000};
    std::chrono::milliseconds duration = defaultDuration;
    bool queued = false;
};

class DialogHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasContext READ hasContext NOTIFY hasContextChanged)
    // The message bar: its text, kept after it is hidden so it fades out with it.
    Q_PROPERTY(QString messageText READ messageText NOTIFY messageChanged)
    Q_PROPERTY(bool messageShown READ messageShown NOTIFY messageChanged)

public:
    static DialogHost &instance();
    static DialogHost *create(QQmlEngine *, QJSEngine *);

    bool hasContext() const { return _attached > 0; }

    QCoro::Task<std::optional<QString>> choose(
        QString title, QString message, QList<DialogAction> actions, bool selectableMessage = false);
    // The error dialog: "Error", the message as selectable text, Copy (the whole message to the
    // clipboard) and OK. False when there was no context to show it in.
    QCoro::Task<bool> showErrorDialog(QString message);
    // A confirmation with Cancel and the confirm button; true only when confirmed.
    QCoro::Task<bool> confirm(QString title, QString message, QString confirmText, bool destructive = false);
    // A message bar at the bottom of the window; dropped without a context.
    void showMessage(const QString &text, MessageOptions options = {});
    QString messageText() const { return _messageText; }
    bool messageShown() const { return _messageShown; }
    // How long the message on screen stays in all.
    std::chrono::milliseconds messageDuration() const { return _messageTimer.intervalAsDuration(); }
    // Messages waiting behind the one on screen, next first.
    QStringList waitingMessages() const;

    // The dialog layer of the window.
    Q_INVOKABLE void attach();
    Q_INVOKABLE void detach();
    Q_INVOKABLE void finish(int id, const QString &actionId);
    // Dialogs still open, oldest first (tests and the dialog layer).
    QList<int> openDialogs() const { return _pending.keys(); }

signals:
    void hasContextChanged();
    // The actions stay alive until the dialog has finished.
    void dialogRequested(int id, const QString &title, const QString &message, quorvane::DialogActionsModel *actions,
        bool selectableMessage);
    void dialogClosed(int id);
    void messageChanged();

private:
    DialogHost();
    struct Message {
        QString text;
        std::chrono::milliseconds duration;
    };
    void _present(const Message &message);
    void _messageTimedOut();
    void _clearMessages();

    struct Pending {
        std::shared_ptr<Completion> done = std::make_shared<Completion>();
        QString result;
        QPointer<DialogActionsModel> actions;
    };
    int _attached = 0;
    int _nextId = 1;
    QHash<int, std::shared_ptr<Pending>> _pending;
    QString _messageText;
    bool _messageShown = false;
    QList<Message> _waitingMessages;
    QTimer _messageTimer;
};

} // namespace quorvane
