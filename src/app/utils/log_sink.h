#pragma once
// An append-only file written by a background thread. append() only copies bytes into a buffer
// under a short lock; the thread writes the buffer out in order. A file that cannot be opened
// gives a sink that drops what it is given.

#include <QFuture>
#include <QPromise>
#include <QString>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvane {

class LogSink {
public:
    explicit LogSink(const QString &path);
    ~LogSink();
    LogSink(const LogSink &) = delete;
    LogSink &operator=(const LogSink &) = delete;

    bool isOpen() const { return _file != nullptr; }
    void append(std::string_view bytes);
    // Finishes once everything appended before the call is in the file.
    QFuture<void> flush();
    // Writes what is pending, closes the file and stops the thread; later appends are dropped.
    void close();

private:
    void run();

    std::FILE *_file = nullptr;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::string _pending;
    std::vector<QPromise<void>> _flushWaiters;
    bool _stopping = false;
    bool _closed = false;
    std::thread _thread;
};

} // namespace quorvane
