#include "core/ipc/line_buffer.h"

#include <utility>

namespace quorvane {

std::optional<LineBuffer::Item> LineBuffer::next()
{
    for (;;) {
        const qsizetype end = _data.indexOf('\n', _scan);
        if (end < 0) {
            _scan = _data.size();
            if (_scan - _start > _maxLineBytes) {
                const bool first = !_discarding;
                _discarding = true;
                _data.clear();
                _start = _scan = 0;
                if (first)
                    return Item {Item::Kind::tooLong, {}};
            }
            compact();
            return std::nullopt;
        }
        const qsizetype length = end - _start;
        const qsizetype begin = _start;
        _start = _scan = end + 1;
        if (_discarding) {
            _discarding = false; // the tail of a dropped line
            continue;
        }
        if (length == 0)
            continue;
        if (length > _maxLineBytes)
            return Item {Item::Kind::tooLong, {}};
        if (begin == 0 && length >= 2 * (_data.size() - _start)) {
            // A large line that fills most of the buffer is handed over without a copy; only the
            // bytes after it move.
            QByteArray rest = _data.mid(_start);
            QByteArray line = std::exchange(_data, std::move(rest));
            line.truncate(length);
            _start = _scan = 0;
            return Item {Item::Kind::line, std::move(line)};
        }
        return Item {Item::Kind::line, _data.mid(begin, length)};
    }
}

void LineBuffer::clear()
{
    _data.clear();
    _start = _scan = 0;
    _discarding = false;
}

void LineBuffer::compact()
{
    if (_start == 0)
        return;
    _data.remove(0, _start);
    _scan -= _start;
    _start = 0;
}

} // namespace quorvane
