#pragma once
// Deep links: a "clash" link such as clash://install-config?url=...&name=... asks the user to
// confirm and imports the subscription as a new profile. Links come from the program's start
// arguments (the initial link) and from later starts of the program, which forward theirs to the
// running instance (the stream). One link is handled at a time; a link that arrives meanwhile is
// logged and dropped. Log lines carry the tag "deeplink" and never a link's query.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvane {

// The parts of a link the import reads; query values decoded.
struct DeepLink {
    QString scheme;
    QString host;
    std::optional<QString> url;
    std::optional<QString> name;
};
DeepLink parseDeepLink(const QString &link);

// The first argument that is a "clash:" URI.
std::optional<QString> initialLinkFrom(const QStringList &arguments);

// The links forwarded by later starts. Links delivered before anyone listens wait for the
// listener, so a link forwarded during start-up is not lost.
class DeepLinkStream {
public:
    static DeepLinkStream &instance();

    void deliver(const QString &link);
    // Replaces the listener and hands it the links that were waiting; an empty one stops listening.
    void listen(std::function<void(const QString &)> listener);

private:
    std::function<void(const QString &)> _listener;
    QStringList _waiting;
};

// Handles the initial link of `arguments`, then every link of the stream.
void initDeepLinks(const QStringList &arguments);

QCoro::Task<> _processDeepLink(QString uri);
QCoro::Task<> _handleDeepLink(QString uri);

// True while a link is being handled (from its arrival to the end of its import).
bool deepLinkBusy();

} // namespace quorvane
