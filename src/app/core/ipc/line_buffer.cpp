/*
 * Splits a stream of byte chunks into lines ended by a line feed without first joining the chunks.
 * Appended bytes queue up, and each call to next() takes out one line as pieces of those chunks,
 * which joined() turns into contiguous bytes. The scan position survives between calls, so bytes
 * already searched are not searched again. Callers repeat next() until it returns nothing; empty
 * lines are skipped and oversized ones reported without content.
 */
#include "core/ipc/line_buffer.h"

#include <cstring>

namespace quorvane {

QByteArray LineBuffer::Item::joined() const
{
    // Only a line filling a whole chunk, its line feed opening the next one, avoids the copy.
    if (pieces.size() == 1 && pieces.front().from == 0 && pieces.front().length == pieces.front().chunk.size())
        return pieces.front().chunk;
    QByteArray line(size, Qt::Uninitialized);
    char *out = line.data();
    for (const Piece &piece : pieces) {
        std::memcpy(out, piece.chunk.constData() + piece.from, static_cast<std::size_t>(piece.length));
        out += piece.length;
    }
    return line;
}

void LineBuffer::append(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    _buffered += bytes.size();
    if (_chunks.empty()) {
        _chunks.push_back(std::move(bytes));
        _start = 0;
        _scanChunk = 0;
        _scan = 0;
        return;
    }
    QByteArray &last = _chunks.back();
    const qsizetype lastUnused = _chunks.size() == 1 ? last.size() - _start : last.size();
    if (lastUnused + bytes.size() >= _mergeBytes) {
        _chunks.push_back(std::move(bytes));
        return;
    }
    // Small: copied onto the end of the last chunk (its handed-out head goes first). A scan that
    // had passed every chunk goes on where the new bytes begin.
    if (_scanChunk >= _chunks.size()) {
        _scanChunk = _chunks.size() - 1;
        _scan = last.size();
    }
    if (_chunks.size() == 1 && _start > 0) {
        // QByteArray is implicitly shared, so this detaches first and pieces already handed out
        // keep their bytes.
        last.remove(0, _start);
        _scan -= _start;
        _start = 0;
    }
    last.append(bytes);
}

std::optional<LineBuffer::Item> LineBuffer::next()
{
    for (;;) {
        qsizetype end = -1;
        while (_scanChunk < _chunks.size()) {
            end = _chunks[_scanChunk].indexOf('\n', _scan);
            if (end >= 0)
                break;
            ++_scanChunk;
            _scan = 0;
        }
        if (end < 0) {
            // No line feed is left, so everything buffered belongs to one unfinished line.
            if (_buffered > _maxLineBytes) {
                const bool first = !_discarding;
                _discarding = true;
                clear();
                // Set again because clear() resets it; the rest of this line must still be
                // skipped, without a second report.
                _discarding = true;
                if (first)
                    return Item {Item::Kind::tooLong, {}, 0};
            }
            return std::nullopt;
        }
        const std::size_t last = _scanChunk;
        // Chunks "x\nab" with _start 2 and "c\nd" give 1 + 2 = 3, for "abc".
        qsizetype length = end - (last == 0 ? _start : 0);
        for (std::size_t i = 0; i < last; ++i)
            length += _chunks[i].size() - (i == 0 ? _start : 0);

        Item item {Item::Kind::line, {}, length};
        const bool keep = !_discarding && length > 0 && length <= _maxLineBytes;
        if (keep) {
            for (std::size_t i = 0; i <= last; ++i) {
                const qsizetype from = i == 0 ? _start : 0;
                const qsizetype to = i == last ? end : _chunks[i].size();
                if (to > from)
                    item.pieces.push_back(Piece {_chunks[i], from, to - from});
            }
        }
        // Must follow the collecting of pieces, since it drops chunks and moves _start.
        consumeThrough(last, end);

        if (_discarding) {
            _discarding = false; // the tail of a dropped line
            continue;
        }
        if (length == 0)
            continue;
        if (length > _maxLineBytes)
            return Item {Item::Kind::tooLong, {}, 0};
        return item;
    }
}

void LineBuffer::consumeThrough(std::size_t last, qsizetype end)
{
    for (std::size_t i = 0; i < last; ++i) {
        _buffered -= _chunks.front().size() - _start;
        _chunks.pop_front();
        _start = 0;
    }
    // The extra 1 is the line feed, counted in _buffered but not in the line's length.
    _buffered -= end + 1 - _start;
    _start = end + 1;
    _scanChunk = 0;
    _scan = _start;
    if (_start == _chunks.front().size()) {
        _chunks.pop_front();
        _start = 0;
        _scan = 0;
    }
}

void LineBuffer::clear()
{
    _chunks.clear();
    _start = 0;
    _scanChunk = 0;
    _scan = 0;
    _buffered = 0;
    _discarding = false;
}

} // namespace quorvane
