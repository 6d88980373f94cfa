#pragma once
// Splits a byte stream into lines at each line feed. Bytes after the last line feed wait for more
// data. A line longer than the cap is dropped (reported once) instead of growing memory without
// bound, and the rest of it is skipped up to its line feed.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace quorvane {

class LineBuffer {
public:
    struct Item {
        enum class Kind { line, tooLong };
        Kind kind;
        QByteArray bytes; // the line without its line feed (empty for tooLong)
    };

    explicit LineBuffer(qsizetype maxLineBytes)
        : _maxLineBytes(maxLineBytes)
    { }

    void append(QByteArrayView bytes) { _data.append(bytes); }
    // The next complete, non-empty line, or a tooLong marker; nullopt when more data is needed.
    std::optional<Item> next();
    void clear();
    qsizetype bufferedBytes() const { return _data.size() - _start; }
    qsizetype maxLineBytes() const { return _maxLineBytes; }

private:
    void compact();

    qsizetype _maxLineBytes;
    QByteArray _data;
    qsizetype _start = 0; // first byte of the current line
    qsizetype _scan = 0; // bytes before this hold no line feed (from _start on)
    bool _discarding = false; // inside a line that was already dropped as too long
};

} // namespace quorvane
