#pragma once
// One client connection on a local inbound: detects SOCKS5 (first byte 5) or HTTP, reads the
// destination (SOCKS5 CONNECT, HTTP CONNECT or an absolute-URI request), dials it through the
// routed outbound, then hands both connections to a kernel relay that counts the bytes.

#include "refcore/config.h"

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <string>

namespace quorvane::refcore {

class SessionHost {
public:
    virtual ~SessionHost() = default;
    virtual const OutboundConfig &routeFor(const std::string &host, int port) = 0;
    virtual void addTraffic(std::int64_t up, std::int64_t down) = 0;
    virtual void sessionOpened(const std::string &host, int port, const std::string &outbound) = 0;
    virtual void sessionClosed(QObject *session, bool wasOpened) = 0;
};

class ProxySession : public QObject {
    Q_OBJECT
public:
    ProxySession(QTcpSocket *client, SessionHost *host, bool acceptHttp, bool acceptSocks, QObject *parent);
    ~ProxySession() override;

    // Closes both sides now (configuration stopped).
    void terminate();
    // A connection whose destination is known already (the TUN inbound's): dials `address`:`port`
    // through the outbound routed for `routeHost` (a name the address was resolved from, or the
    // address), then relays; a failed dial resets the client.
    void startTransparent(const QString &address, quint16 port, const QString &routeHost);

private:
    enum class Phase { Detect, SocksGreeting, SocksRequest, HttpHead, Dialing, Relaying, Done };
    enum class Kind { Socks, HttpConnect, HttpForward, Transparent };

    void onClientData();
    void handleSocksGreeting();
    void handleSocksRequest();
    void handleHttpHead();
    void startDial(const QString &host, quint16 port, const QString &routeHost = {});
    void onDialed(QTcpSocket *upstream, const QByteArray &early);
    void rejectClient(const QByteArray &reply);
    void onSideClosed(QTcpSocket *side);
    void finish();

    QTcpSocket *_client;
    SessionHost *_host;
    bool _acceptHttp;
    bool _acceptSocks;
    Phase _phase = Phase::Detect;
    Kind _kind = Kind::Socks;
    QByteArray _buffer; // handshake bytes and, afterwards, bytes waiting for the upstream
    QByteArray _forward; // rewritten HTTP request head for plain forwarding
    QTimer _lingerTimer;
    QObject *_relay = nullptr;
    bool _opened = false;
    bool _finished = false;
};

} // namespace quorvane::refcore
