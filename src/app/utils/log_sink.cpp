#include "utils/log_sink.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace quorvane {

namespace {

// A queue this full wakes the writer at once; a smaller one waits for the batch delay.
constexpr std::size_t wakeBytesCap = 256 * 1024;

std::filesystem::path fsPath(const QString &path)
{
#ifdef _WIN32
    return std::filesystem::path(reinterpret_cast<const wchar_t *>(path.utf16()));
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Opens for appending, created private to the user when missing; -1 on failure.
int openLogFile(const QString &path, bool truncate)
{
#ifdef _WIN32
    const int flags = _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT | (truncate ? _O_TRUNC : 0);
    return _wopen(reinterpret_cast<const wchar_t *>(path.utf16()), flags, _S_IREAD | _S_IWRITE);
#else
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    return ::open(QFile::encodeName(path).constData(), flags, 0600);
#endif
}

std::int64_t fileSize(int fd)
{
#ifdef _WIN32
    return std::max<std::int64_t>(0, _filelengthi64(fd));
#else
    struct stat info { };
    return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
#endif
}

// Writes all of `bytes`; false when the file refuses them (a full disk, a closed pipe).
bool writeFully(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
#ifdef _WIN32
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
        const int written = _write(fd, bytes.data(), static_cast<unsigned>(chunk));
#else
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
#endif
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void closeFd(int fd)
{
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
}

} // namespace

LogSink::LogSink(const QString &path, Limits limits, DroppedNote droppedNote)
    : _path(path)
    , _limits(limits)
    , _wakeBytes(std::clamp<std::size_t>(limits.queueBytes / 2, 1, wakeBytesCap))
    , _droppedNote(std::move(droppedNote))
{
    if (!openFile()) {
        _stopping = _closed = true;
        return;
    }
    // A file left over the bound (by an earlier run) is set aside before the first new line.
    if (_fileBytes > _limits.fileBytes)
        rotate();
    _thread = std::thread([this] { run(); });
}

LogSink::~LogSink()
{
    close();
}

void LogSink::append(std::string_view bytes)
{
    bool wake = false;
    {
        std::lock_guard lock(_mutex);
        if (_stopping)
            return;
        // Once a line is dropped, the rest wait for the writer to take the queue, so the count
        // stands exactly where the lines are missing.
        if (_dropped > 0 || _pending.size() + bytes.size() > _limits.queueBytes) {
            ++_dropped;
            return;
        }
        const std::size_t before = _pending.size();
        _pending.append(bytes);
        // The writer sleeps only while the queue is empty or, gathering a batch, below _wakeBytes:
        // at most two wakes per batch.
        wake = before == 0 || (before < _wakeBytes && _pending.size() >= _wakeBytes);
    }
    if (wake)
        _wake.notify_one();
}

QFuture<void> LogSink::flush()
{
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    {
        std::lock_guard lock(_mutex);
        if (!_stopping) {
            _flushWaiters.push_back(std::move(promise));
            _wake.notify_one();
            return future;
        }
    }
    promise.finish();
    return future;
}

void LogSink::close()
{
    {
        std::lock_guard lock(_mutex);
        if (_closed)
            return;
        _closed = true;
        _stopping = true;
    }
    _wake.notify_one();
    if (_thread.joinable())
        _thread.join();
    closeFile();
}

void LogSink::run()
{
    std::string batch;
    std::vector<QPromise<void>> waiters;
    std::unique_lock lock(_mutex);
    const auto urgent
        = [this] { return _pending.size() >= _wakeBytes || _dropped > 0 || !_flushWaiters.empty() || _stopping; };
    for (;;) {
        _wake.wait(lock, [&] { return !_pending.empty() || urgent(); });
        // Lines logged close together go out in one write; a line waits at most batchDelay.
        _wake.wait_for(lock, _limits.batchDelay, urgent);
        batch.swap(_pending); // hands the producer an empty buffer that keeps its capacity
        const std::uint64_t dropped = std::exchange(_dropped, 0);
        waiters.swap(_flushWaiters);
        const bool stopping = _stopping;
        lock.unlock();

        writeOut(batch);
        if (dropped > 0)
            writeOut(_droppedNote(dropped));
        for (QPromise<void> &waiter : waiters)
            waiter.finish();
        waiters.clear();
        batch.clear();
        if (batch.capacity() > 4 * _wakeBytes)
            batch = std::string(); // a flood's buffer is given back once it is written

        lock.lock();
        if (stopping && _pending.empty() && _flushWaiters.empty() && _dropped == 0)
            return;
    }
}

void LogSink::writeOut(std::string_view bytes)
{
    bool movedAside = false;
    while (!bytes.empty()) {
        // A file that went away (a failed move) is tried again with every batch.
        if (_fd < 0 && !openFile())
            return;
        std::size_t take = bytes.size();
        const std::int64_t room = _limits.fileBytes - _fileBytes;
        if (static_cast<std::int64_t>(take) > room) {
            // The whole lines that fit go to this file, the rest to the next one.
            const std::size_t lastFitting
                = room > 0 ? bytes.rfind('\n', static_cast<std::size_t>(room) - 1) : std::string_view::npos;
            if (lastFitting != std::string_view::npos) {
                take = lastFitting + 1;
            } else if (_fileBytes > 0 && !movedAside) {
                rotate();
                movedAside = true;
                continue;
            } else {
                // A line longer than the bound gets a file of its own.
                const std::size_t end = bytes.find('\n');
                take = end == std::string_view::npos ? bytes.size() : end + 1;
            }
        }
        movedAside = false;
        if (writeFully(_fd, bytes.substr(0, take)))
            _fileBytes += static_cast<std::int64_t>(take);
        else
            _fileBytes = fileSize(_fd); // failures are dropped by design; what did land still counts
        bytes.remove_prefix(take);
    }
}

void LogSink::rotate()
{
    closeFile();
    std::error_code error;
    std::filesystem::rename(fsPath(_path), fsPath(rotatedPath(_path)), error);
    // When the file cannot be moved (held open elsewhere on Windows), it is emptied instead: the
    // bound holds either way.
    _fd = openLogFile(_path, bool(error));
    _fileBytes = _fd < 0 ? 0 : fileSize(_fd);
}

bool LogSink::openFile()
{
    _fd = openLogFile(_path, false);
    _fileBytes = _fd < 0 ? 0 : fileSize(_fd);
    return _fd >= 0;
}

void LogSink::closeFile()
{
    if (_fd >= 0)
        closeFd(_fd);
    _fd = -1;
}

} // namespace quorvane
