#pragma once
// Splits a byte stream into lines at each line feed. Bytes after the last line feed wait for more
// data. A line longer than the cap is dropped (reported once) instead of growing memory without
// bound, and the rest of it is skipped up to its line feed.
//
// The received chunks are kept as they came (shared, not copied), and a line is handed out as
// the pieces of the chunks it spans: a line of many megabytes costs the event loop no copy and
// no growing buffer; whoever takes it joins the pieces, on a worker thread where it is large.

#include <QByteArray>

#include <deque>
#include <optional>
#include <vector>

namespace quorvane {

class LineBuffer {
public:
    // A range of one received chunk.
    struct Piece {
        QByteArray chunk;
        qsizetype from = 0;
        qsizetype length = 0;
    };

    struct Item {
        enum class Kind { line, tooLong };
        Kind kind;
        std::vector<Piece> pieces; // the line without its line feed, in order (none for tooLong)
        qsizetype size = 0;

        // The line in one array; a line that is a whole chunk is shared, not copied.
        QByteArray joined() const;
    };

    // Chunks smaller than `mergeBytes` are appended to the chunk before them, so that a stream
    // of small reads does not become a long list of small arrays.
    explicit LineBuffer(qsizetype maxLineBytes, qsizetype mergeBytes = 64 * 1024)
        : _maxLineBytes(maxLineBytes)
        , _mergeBytes(mergeBytes)
    { }

    void append(QByteArray bytes);
    // The next complete, non-empty line, or a tooLong marker; nullopt when more data is needed.
    std::optional<Item> next();
    void clear();
    qsizetype bufferedBytes() const { return _buffered; }
    qsizetype maxLineBytes() const { return _maxLineBytes; }

private:
    // Forgets the bytes up to and including the line feed at `end` of chunk `last`.
    void consumeThrough(std::size_t last, qsizetype end);

    qsizetype _maxLineBytes;
    qsizetype _mergeBytes;
    std::deque<QByteArray> _chunks; // bytes not handed out yet, from _start of the first one on
    qsizetype _start = 0;
    std::size_t _scanChunk = 0; // no line feed lies before this position (from _start on)
    qsizetype _scan = 0;
    qsizetype _buffered = 0;
    bool _discarding = false; // inside a line that was already dropped as too long
};

} // namespace quorvane
