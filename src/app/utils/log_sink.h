#pragma once
// An append-only log file written by a background thread. append() only copies bytes into a
// bounded queue under a short lock; the thread writes the queue out in order, a batch at a time,
// so what was appended is in the file within `batchDelay` even if the process is killed.
//
// Bounds: the queue holds at most `queueBytes`; while it is full, appended lines are dropped and
// counted, and the thread writes the count as a line of its own where they are missing. The file
// is moved to "<path>.1" (replacing the previous one) before a batch would take it past
// `fileBytes`, so the two files together stay within twice that size.
//
// A file that cannot be opened gives a sink that drops what it is given.

#include <QFuture>
#include <QPromise>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvane {

class LogSink {
public:
    struct Limits {
        std::int64_t fileBytes = 5 * 1024 * 1024;
        std::size_t queueBytes = 4 * 1024 * 1024;
        std::chrono::milliseconds batchDelay {100};
    };
    // Builds the line that stands for `count` dropped lines.
    using DroppedNote = std::function<std::string(std::uint64_t count)>;

    LogSink(const QString &path, Limits limits, DroppedNote droppedNote);
    ~LogSink();
    LogSink(const LogSink &) = delete;
    LogSink &operator=(const LogSink &) = delete;

    // The previous file, the one the current file is moved to when it is full.
    static QString rotatedPath(const QString &path) { return path + QStringLiteral(".1"); }

    // Queues whole lines; drops them (counted) while the queue is full.
    void append(std::string_view bytes);
    // Finishes once everything appended before the call is in the file.
    QFuture<void> flush();
    // Writes what is pending, closes the file and stops the thread; later appends are dropped.
    void close();

private:
    void run();
    void writeOut(std::string_view bytes);
    void rotate();
    bool openFile();
    void closeFile();

    const QString _path;
    const Limits _limits;
    const std::size_t _wakeBytes; // a queue this full is written at once, not after batchDelay
    const DroppedNote _droppedNote;

    // Owned by the writer thread once it runs.
    int _fd = -1;
    std::int64_t _fileBytes = 0;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::string _pending;
    std::uint64_t _dropped = 0;
    std::vector<QPromise<void>> _flushWaiters;
    bool _stopping = false;
    bool _closed = false;
    std::thread _thread;
};

} // namespace quorvane
