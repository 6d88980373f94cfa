#pragma once
// One running program per user on Linux. The first start holds a lock file and listens on a local
// socket, both in the user's private runtime directory; a later start finds the lock taken, sends
// its launch link over the socket and ends. A socket file left by a crashed instance is stale (its
// lock died with it) and is replaced by the next start.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace quorvane::runner {

class SingleInstance {
public:
    // The user's private runtime directory ($XDG_RUNTIME_DIR, else a mode-0700 directory in the home).
    static QString defaultDirectory();

    explicit SingleInstance(QString directory = defaultDirectory());
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    QString socketPath() const;

    // Takes the per-user lock for the life of this object. False when another instance holds it.
    bool claim();

    // Sends `link` ("" for none) to the running instance, waiting a little for it to listen
    // (it may be starting too). Runs before any event loop. False when it could not be reached.
    // Once connected it never sends again: a message the instance refused would only be
    // refused again.
    bool forward(const QString &link);

    // After claim(): listens for later starts; each one's link ("" for none) goes to
    // `onActivation` on the event loop. Connections from other users are refused. A message
    // refused for its form (too long, cut short, not UTF-8, control characters) goes to
    // `onRefused` with the reason, so it can be logged.
    bool listen(std::function<void(const QString &link)> onActivation,
        std::function<void(const QString &reason)> onRefused = {});

private:
    void accept();

    QString _directory;
    int _lockFd = -1;
    std::unique_ptr<QLocalServer> _server;
    std::function<void(const QString &)> _onActivation;
    std::function<void(const QString &)> _onRefused;
};

} // namespace quorvane::runner
