#pragma once
// One GET request over its own QNetworkAccessManager, awaited phase by phase: the connection
// (bounded by an explicit timer, since the manager's transfer timeout also covers slow servers),
// the response head (bounded from the moment the request was sent), then the body (bounded from the moment the head
// arrived and capped in size). Destroying the object aborts whatever is still running and closes the client.

#include "utils/errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace quorvane {

// A transport failure: refused or reset connection, DNS or TLS error, an aborted redirect.
class NetworkException : public Exception {
public:
    using Exception::Exception;
    QString typeName() const override;
};

// A body larger than a request allows.
inline constexpr qint64 maxResponseBodyBytes = 64 * 1024 * 1024;
// What the client may hold of a body that the caller has not taken yet: the transfer pauses
// while this much waits, so a huge body never piles up in memory ahead of the size cap.
inline constexpr qint64 responseReadBufferBytes = 1024 * 1024;

// A URL as log lines and error texts show it: scheme, host and port only. Subscription and link
// URLs carry tokens in their user info, path, query or fragment, so none of those is shown.
QString redactUrl(const QUrl &url);
QString redactUrl(const QString &url);

// Fails with FormatException unless `url` is a valid http or https URL with a host.
void requireHttpUrl(const QUrl &url);

// Decodes UTF-8 strictly; malformed input fails with FormatException.
QString decodeUtf8Strict(const QByteArray &bytes);
// The same check without leaving UTF-8: `bytes` without a leading byte order mark (which
// decodeUtf8Strict drops too).
QByteArray requireUtf8Strict(QByteArray bytes);

struct HttpGetOptions {
    QString userAgent {}; // empty: the client's default
    std::chrono::milliseconds connectTimeout {15000};
    // From the request on the wire to the response head: a server that accepts and then stalls
    // must not hold the caller (and every refresh queued behind it) forever.
    std::chrono::milliseconds headTimeout {30000};
    std::chrono::milliseconds bodyTimeout {180000};
    qint64 maxBodyBytes = maxResponseBodyBytes;
    // DefaultProxy: the application's proxy setting (none unless the program sets one).
    QNetworkProxy proxy {QNetworkProxy::DefaultProxy};
};

class HttpGet {
public:
    // Checks the URL (see requireHttpUrl) before anything touches the network.
    HttpGet(QUrl url, HttpGetOptions options);
    ~HttpGet();
    HttpGet(const HttpGet &) = delete;
    HttpGet &operator=(const HttpGet &) = delete;

    // Opens the request and waits until it is on the wire; fails with TimeoutException when no
    // connection stands within the connect timeout, or with the transport's error.
    QCoro::Task<> open();
    // Waits for the final response head (redirects are followed unless they lower security)
    // and answers its status code; fails with TimeoutException when no head arrives within the
    // head timeout of a request being sent.
    QCoro::Task<int> response();
    // Collects the whole body; the body timeout counts from the response head. A body over the
    // size cap fails here, without being read: at once where the head announces its length,
    // else as soon as the bytes received pass the cap.
    QCoro::Task<QByteArray> readBody();

    // A response header, where present.
    std::optional<QString> header(const QByteArray &name) const;

private:
    struct State;
    QCoro::Task<> _waitFor(int stage);
    std::shared_ptr<State> _state;
};

} // namespace quorvane
