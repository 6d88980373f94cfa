#pragma once
// Opens a stream to host:port through one outbound: direct, a SOCKS5 server (optional
// username/password) or an HTTP proxy (CONNECT). Block and the protocols this core does not carry
// fail with a clear error.

#include "refcore/config.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

namespace quorvane::refcore {

// The firewall mark (SO_MARK) of the core's own outgoing sockets, 0 for none. A TUN inbound that
// routes the machine's traffic sets it, and its routing sends marked traffic by the usual routes,
// so the core's connections do not come back into the device.
void setOutboundMark(std::uint32_t mark);
std::uint32_t outboundMark();
// Marks a socket with the current mark; true when there is none or it was set.
bool markOutboundSocket(int fd);

// done(socket, "", early) on success (the caller owns the socket, with no parent; `early` holds
// bytes that arrived right after the handshake) or done(nullptr, error, {}).
// The job is a child of `context`: destroying the context cancels it without calling done.
using DialDone = std::function<void(QTcpSocket *socket, const std::string &error, const QByteArray &early)>;
void dialThrough(
    const OutboundConfig &outbound, const QString &host, quint16 port, int timeoutMs, QObject *context, DialDone done);

class DialJob : public QObject {
    Q_OBJECT
public:
    DialJob(const OutboundConfig &outbound, const QString &host, quint16 port, int timeoutMs, QObject *parent,
        DialDone done);

private:
    enum class Step { Connecting, SocksMethod, SocksAuth, SocksReply, HttpStatus, HttpHeaders };

    void onConnected();
    void onReadyRead();
    void finish(const std::string &error);
    void sendSocksRequest();

    std::string _type;
    std::string _tag;
    std::string _username;
    std::string _password;
    QString _host;
    quint16 _port;
    DialDone _done;
    QTcpSocket *_socket;
    QByteArray _in;
    QTimer _timer;
    Step _step = Step::Connecting;
    bool _finished = false;
};

} // namespace quorvane::refcore
