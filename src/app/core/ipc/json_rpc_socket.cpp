// Opening the core's pipe for JsonRpcClient: retrying while the pipe is absent or busy, within
// the connect bound, without blocking the event loop.
#include "core/ipc/json_rpc_client.h"

#include "utils/async.h"
#include "utils/errors.h"

#ifdef Q_OS_WIN
#include "platform/pipe_connect.h"
#endif

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace quorvane {

#ifdef Q_OS_WIN
// Windows: QLocalSocket would wait for a busy pipe with a blocking WaitNamedPipe, so the pipe is
// opened by our own loop (platform::PipeConnector, Qt-free and tested under wine) and only its
// handle is given to the socket. The socket is a child of this client.
QCoro::Task<QLocalSocket *> JsonRpcClient::openSocket()
{
    QPointer<JsonRpcClient> self(this);
    QElapsedTimer since;
    since.start();
    platform::PipeConnector connector([path = _pipePath.toStdString()] { return platform::openPipeOnce(path); },
        _timings.connectRetryInterval, _timings.connectRetryWindow);
    for (;;) {
        const platform::PipeConnector::Step step = connector.attempt();
        if (step.kind == platform::PipeConnector::Step::Kind::connected) {
            auto *socket = new QLocalSocket(this);
            if (!socket->setSocketDescriptor(step.handle, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
                platform::closePipeHandle(step.handle);
                delete socket;
                throw Exception(u"Cannot use the pipe "_s + _pipePath);
            }
            co_return socket;
        }
        if (step.kind == platform::PipeConnector::Step::Kind::failed)
            throw Exception(u"Cannot open "_s + _pipePath + u": error "_s + QString::number(step.error));
        if (since.elapsed() + step.pause.count() >= _timings.connectTimeout.count())
            throw TimeoutException(_timings.connectTimeout, u"Connecting to "_s + _pipePath + u" timed out"_s);
        co_await delay(step.pause);
        if (!self)
            throw StateError(u"Disconnected"_s);
    }
}
#else
// Opens the pipe, retrying while it is absent or refuses (busy) within the retry window, all
// within the connect bound. The socket is a child of this client.
QCoro::Task<QLocalSocket *> JsonRpcClient::openSocket()
{
    QPointer<JsonRpcClient> self(this);
    QElapsedTimer since;
    since.start();
    const auto remaining = [&] {
        return std::max<std::chrono::milliseconds::rep>(0, _timings.connectTimeout.count() - since.elapsed());
    };
    const auto timedOut
        = [&] { return TimeoutException(_timings.connectTimeout, u"Connecting to "_s + _pipePath + u" timed out"_s); };
    for (;;) {
        QPointer<QLocalSocket> socket = new QLocalSocket(this);
        socket->connectToServer(_pipePath, QIODevice::ReadWrite);
        while (socket && socket->state() == QLocalSocket::ConnectingState) {
            const auto left = remaining();
            if (left == 0) {
                delete socket.data();
                throw timedOut();
            }
            auto stateChange = qCoro(socket.data(), &QLocalSocket::stateChanged, std::chrono::milliseconds(left));
            co_await stateChange;
            if (!self)
                throw StateError(u"Disconnected"_s);
        }
        if (!socket)
            throw StateError(u"Disconnected"_s);
        if (socket->state() == QLocalSocket::ConnectedState)
            co_return socket.data();
        const auto error = socket->error();
        const QString text = socket->errorString();
        socket->deleteLater();
        const bool retryable = error == QLocalSocket::ServerNotFoundError
            || error == QLocalSocket::ConnectionRefusedError || error == QLocalSocket::SocketTimeoutError;
        if (!retryable || since.elapsed() >= _timings.connectRetryWindow.count())
            throw Exception(text);
        if (remaining() <= _timings.connectRetryInterval.count())
            throw timedOut();
        co_await delay(_timings.connectRetryInterval);
        if (!self)
            throw StateError(u"Disconnected"_s);
    }
}
#endif

} // namespace quorvane
