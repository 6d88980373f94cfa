/*
 * Uses a non-blocking flock on a lock file to decide which start is the running instance, and
 * carries later starts' links to it over a Unix socket in the same directory. claim() has to come
 * before listen(), which deletes whatever socket file it finds. The sending side, forward(), is
 * blocking POSIX code; the receiving side is driven by Qt signals, where accept() gathers each
 * connection's bytes until the message can be judged and then calls one of the two stored
 * callbacks.
 */
#include "runner/single_instance.h"

#include "platform/pipe_path.h"
#include "runner/forwarded_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorvane::runner {

namespace {

constexpr auto kForwardPatience = 3s; // the first instance may still be starting
constexpr auto kReadTimeout = 5s; // a peer that connects and says nothing is dropped

bool sameUser(const QLocalSocket &socket)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// One blocking attempt; the caller retries while the instance is not listening yet. Plain
// POSIX: no event loop runs yet. True once connected, whether or not the instance took it all.
bool sendOnce(const QByteArray &path, const QByteArray &message)
{
    sockaddr_un address {};
    // sun_path must also hold a terminating zero, so a path exactly as long as the array is
    // refused: with Linux's 108 bytes, 107 is the longest that fits. The zeroed address supplies
    // the terminator.
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    bool sending = connected;
    for (qsizetype done = 0; sending && done < message.size();) {
        // MSG_NOSIGNAL makes a hung-up peer an error instead of a SIGPIPE that would end the
        // process. A partial send moves `done` on: 30 of 100 bytes taken leaves 70 for the next
        // round.
        const ssize_t n = ::send(fd, message.constData() + done, size_t(message.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        sending = n > 0;
        done += n > 0 ? n : 0;
    }
    ::close(fd);
    return connected;
}

} // namespace

QString SingleInstance::defaultDirectory()
{
    return QFileInfo(QString::fromStdString(platform::corePipePath())).absolutePath();
}

SingleInstance::SingleInstance(QString directory)
    : _directory(std::move(directory))
{ }

SingleInstance::~SingleInstance()
{
    // Closed while the lock is still held: in the other order a new start could claim and listen,
    // and this close would then delete its socket file.
    if (_server)
        _server->close(); // removes the socket file
    if (_lockFd >= 0)
        ::close(_lockFd); // releases the lock
}

QString SingleInstance::socketPath() const
{
    return QDir(_directory).filePath(u"quorvane-instance.sock"_s);
}

bool SingleInstance::claim()
{
    if (_lockFd >= 0)
        return true;
    const QByteArray lockPath = QFile::encodeName(QDir(_directory).filePath(u"quorvane-instance.lock"_s));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no lock possible here: better a second window than no program at all
    // The lock, not the file, marks a running instance; the file stays on disk and is locked again
    // by the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    _lockFd = fd;
    return true;
}

bool SingleInstance::forward(const QString &link)
{
    const QByteArray path = QFile::encodeName(socketPath());
    const QByteArray message = encodeForwardedLink(link);
    const auto deadline = std::chrono::steady_clock::now() + kForwardPatience;
    while (!sendOnce(path, message)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool SingleInstance::listen(
    std::function<void(const QString &link)> onActivation, std::function<void(const QString &reason)> onRefused)
{
    _onActivation = std::move(onActivation);
    _onRefused = std::move(onRefused);
    // We hold the lock: a socket file here was left by an instance that is gone.
    QLocalServer::removeServer(socketPath());
    _server = std::make_unique<QLocalServer>();
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(_server.get(), &QLocalServer::newConnection, _server.get(), [this] { accept(); });
    return _server->listen(socketPath());
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        socket->setParent(_server.get());
        if (!sameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Counts from acceptance and is not restarted by arriving bytes, so slow senders share the
        // same limit. As a child of the socket it goes with it.
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        QObject::connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
        timeout->start(kReadTimeout);
        // `read` is copied into two connections; shared pointers let both copies see the same
        // bytes and the same decision.
        auto buffer = std::make_shared<QByteArray>();
        auto handled = std::make_shared<bool>(false);
        // One message per connection: handled once it is complete, too long, or the peer hung up.
        auto read = [this, socket, buffer, handled](bool ended) {
            if (*handled)
                return;
            buffer->append(socket->readAll());
            const bool complete = buffer->contains('\n');
            // A peer that hangs up after "abc" without a newline is judged on those 3 bytes; one
            // that leaves without sending anything triggers neither callback.
            if (!complete && buffer->size() <= kMaxForwardedMessage && !(ended && !buffer->isEmpty()))
                return;
            *handled = true;
            const std::optional<QString> link = parseForwardedLink(*buffer);
            const QString refusal = link ? QString() : forwardedLinkRefusal(*buffer);
            buffer->clear();
            // This may emit disconnected at once and re-enter `read`; `handled` is already set, so
            // the inner call returns.
            if (!ended)
                socket->disconnectFromServer();
            if (link && _onActivation)
                _onActivation(*link);
            else if (!link && _onRefused)
                _onRefused(refusal);
        };
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [read] { read(false); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [read] { read(true); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
        // Bytes that came before readyRead was connected may raise no further signal, so they are
        // read here.
        if (socket->bytesAvailable() > 0)
            read(false);
    }
}

} // namespace quorvane::runner
