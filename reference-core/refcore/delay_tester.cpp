/*
 * Measures how long outbounds take to answer a test URL, singly or as a group with a limit on
 * parallel tests. Each test is a QObject that reports once through its callback and then deletes
 * itself; if its context is destroyed earlier, it goes with it and reports nothing. A group test
 * runs single tests as its children and starts the next whenever one settles. Progress comes from
 * event loop callbacks, so the counters need no lock.
 */
#include "refcore/delay_tester.h"

#include "refcore/outbound_dialer.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

namespace quorvane::refcore {

std::string defaultTestUrl()
{
    // Read on each call; a variable that is set but empty counts as unset.
    const QByteArray configured = qgetenv("QUORVANE_CORE_TEST_URL");
    return configured.isEmpty() ? std::string(builtinTestUrl) : configured.toStdString();
}

namespace {

// The constructor dials, onData() collects the response head, and every outcome, good or bad, ends
// in finish().
class DelayTest : public QObject {
public:
    DelayTest(const OutboundConfig &outbound, const QUrl &url, int timeoutMs, QObject *parent, DelayDone done)
        : QObject(parent)
        , _done(std::move(done))
    {
        // Clock and deadline both start before dialing, so the time to connect through the
        // outbound counts towards the delay and the timeout.
        _clock.start();
        _deadline.setSingleShot(true);
        connect(&_deadline, &QTimer::timeout, this, [this] { finish(-1, "delay test timed out"); });
        _deadline.start(timeoutMs);
        const bool https = url.scheme() == u"https";
        if (!https && url.scheme() != u"http") {
            // Deferred to the event loop, so the caller's callback does not run before testDelay()
            // has returned.
            QTimer::singleShot(0, this, [this] { finish(-1, "test URL must be http or https"); });
            return;
        }
        QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
        if (path.isEmpty())
            path = "/";
        if (url.hasQuery())
            path += "?" + url.query(QUrl::FullyEncoded).toUtf8();
        // With no port in the URL, the scheme's default is dialed and the Host header leaves it
        // out; an explicit 8080 appears in both.
        const quint16 port = static_cast<quint16>(url.port(https ? 443 : 80));
        const QByteArray hostHeader = url.host(QUrl::FullyEncoded).toUtf8()
            + (url.port() > 0 ? ":" + QByteArray::number(url.port()) : QByteArray());
        _request = "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nUser-Agent: quorvane-core\r\n"
            + "Connection: close\r\n\r\n";
        dialThrough(outbound, url.host(), port, timeoutMs, this,
            [this, https](QTcpSocket *socket, const std::string &error, const QByteArray &early) {
                if (!socket)
                    return finish(-1, error);
                _socket = socket;
                _socket->setParent(this);
                _head = early;
                if (https)
                    return finish(elapsed(), {});
                connect(_socket, &QTcpSocket::readyRead, this, [this] { onData(); });
                connect(_socket, &QTcpSocket::disconnected, this,
                    [this] { finish(-1, "connection closed before a response"); });
                _socket->write(_request);
            });
    }

private:
    int elapsed() const
    {
        // Rounds up to whole milliseconds: 12.1 ms gives 13 and 0.2 ms gives 1.
        return std::max(1, static_cast<int>(std::ceil(static_cast<double>(_clock.nsecsElapsed()) / 1e6)));
    }

    void onData()
    {
        _head += _socket->readAll();
        // A blank line ends the head, with bare line feeds accepted too. The status code is not
        // examined, so a 404 also counts as a measured delay.
        if (_head.contains("\r\n\r\n") || _head.contains("\n\n")) {
            if (!_head.startsWith("HTTP/"))
                return finish(-1, "not an HTTP response");
            finish(elapsed(), {});
        } else if (_head.size() > 65536) {
            // Bounds the memory used for a peer that keeps sending without ever ending its head.
            finish(-1, "oversized response head");
        }
    }

    void finish(int delay, const std::string &error)
    {
        if (!_done)
            return;
        _deadline.stop();
        if (_socket) {
            // abort() can emit disconnected, which would re-enter finish() while _done is still
            // set and report a failure in place of the real result.
            disconnect(_socket, nullptr, this, nullptr);
            _socket->abort();
        }
        // Emptied before the call, so that anything arriving later stops at the check above. The
        // explicit nullptr is needed because a moved-from std::function has an unspecified value.
        DelayDone done = std::move(_done);
        _done = nullptr;
        done(delay, error);
        deleteLater();
    }

    DelayDone _done;
    QElapsedTimer _clock;
    QTimer _deadline;
    QByteArray _request;
    QByteArray _head;
    QTcpSocket *_socket = nullptr;
};

class GroupTest : public QObject {
public:
    GroupTest(
        std::vector<GroupTarget> targets, const QUrl &url, int timeoutMs, int parallel, QObject *parent, GroupDone done)
        : QObject(parent)
        , _targets(std::move(targets))
        , _url(url)
        , _timeoutMs(timeoutMs)
        , _parallel(std::max(1, parallel))
        , _done(std::move(done))
    {
        QTimer::singleShot(0, this, [this] { next(); });
    }

private:
    void next()
    {
        // With a limit of 16 and 20 targets, 16 start at once and each of the first four to settle
        // lets one more begin.
        while (_running < _parallel && _next < _targets.size()) {
            const GroupTarget &target = _targets[_next++];
            ++_running;
            if (!target.leaf) {
                // A direct call would re-enter next() through settle() in the middle of this loop.
                QTimer::singleShot(0, this, [this, tag = target.tag] { settle(tag, -1); });
                continue;
            }
            testDelay(*target.leaf, _url, _timeoutMs, this,
                [this, tag = target.tag](int delay, const std::string &) { settle(tag, delay); });
        }
        // An empty target list gets here on the first pass and reports an empty map.
        if (_running == 0 && _next >= _targets.size()) {
            GroupDone done = std::move(_done);
            auto results = std::move(_results);
            deleteLater();
            done(results);
        }
    }

    void settle(const std::string &tag, int delay)
    {
        --_running;
        // Results are keyed by tag, so a tag listed twice keeps the delay that settled last.
        _results[tag] = delay;
        next();
    }

    std::vector<GroupTarget> _targets;
    QUrl _url;
    int _timeoutMs;
    int _parallel;
    GroupDone _done;
    std::size_t _next = 0;
    int _running = 0;
    std::map<std::string, int> _results;
};

} // namespace

void testDelay(const OutboundConfig &outbound, const QUrl &url, int timeoutMs, QObject *context, DelayDone done)
{
    new DelayTest(outbound, url, timeoutMs, context, std::move(done));
}

void testMany(
    std::vector<GroupTarget> targets, const QUrl &url, int timeoutMs, int parallel, QObject *context, GroupDone done)
{
    new GroupTest(std::move(targets), url, timeoutMs, parallel, context, std::move(done));
}

} // namespace quorvane::refcore
