#include "utils/log_sink.h"

#include <QFile>

namespace quorvane {

namespace {
std::FILE *openForAppend(const QString &path)
{
#ifdef _WIN32
    return _wfopen(reinterpret_cast<const wchar_t *>(path.utf16()), L"ab");
#else
    return std::fopen(QFile::encodeName(path).constData(), "ab");
#endif
}
} // namespace

LogSink::LogSink(const QString &path)
    : _file(openForAppend(path))
{
    if (_file) {
        std::setvbuf(_file, nullptr, _IOFBF, 1 << 16);
        _thread = std::thread([this] { run(); });
    }
}

LogSink::~LogSink()
{
    close();
}

void LogSink::append(std::string_view bytes)
{
    bool wasIdle = false;
    {
        std::lock_guard lock(_mutex);
        if (!_file || _stopping)
            return;
        wasIdle = _pending.empty();
        _pending.append(bytes);
    }
    // The thread only sleeps while the buffer is empty, so one wake per batch is enough.
    if (wasIdle)
        _wake.notify_one();
}

QFuture<void> LogSink::flush()
{
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    {
        std::lock_guard lock(_mutex);
        if (_file && !_stopping) {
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
    if (_file) {
        std::fclose(_file);
        _file = nullptr;
    }
}

void LogSink::run()
{
    std::string batch;
    std::vector<QPromise<void>> waiters;
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return !_pending.empty() || !_flushWaiters.empty() || _stopping; });
        batch.swap(_pending); // hands the producer an empty buffer that keeps its capacity
        waiters.swap(_flushWaiters);
        const bool stopping = _stopping;
        lock.unlock();

        if (!batch.empty())
            std::fwrite(batch.data(), 1, batch.size(), _file); // failures are dropped by design
        if (!waiters.empty() || stopping)
            std::fflush(_file);
        for (QPromise<void> &waiter : waiters)
            waiter.finish();
        waiters.clear();
        batch.clear();

        lock.lock();
        if (stopping && _pending.empty() && _flushWaiters.empty())
            return;
    }
}

} // namespace quorvane
