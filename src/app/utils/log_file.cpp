#include "utils/log_file.h"

#include "utils/errors.h"
#include "utils/log_escape.h"
#include "utils/off_loop_task.h"

#include <QCoroFuture>
#include <QFile>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QStringEncoder>

#include <chrono>
#include <ctime>
#include <limits>
#include <string>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

std::shared_ptr<LogFileWriter> &globalWriter()
{
    static std::shared_ptr<LogFileWriter> writer;
    return writer;
}

std::string_view levelLabel(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
    }
    return "INFO";
}

std::int64_t nowMsecs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void putDigits(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = static_cast<char>('0' + value % 10);
}

// Writes "MM-DD HH:MM:SS.mmm [LEVEL] ". Converting to local time is the costly part of a line, so
// the text up to the second is kept and made again only when the second changes.
class LineClock {
public:
    void appendPrefix(std::string &out, std::int64_t msecs, LogLevel level)
    {
        std::int64_t second = msecs / 1000;
        int millis = static_cast<int>(msecs % 1000);
        if (millis < 0) { // before 1970
            --second;
            millis += 1000;
        }
        if (second != _second)
            remember(second);
        char millisText[3];
        putDigits(millisText, millis, 3);
        out.append(_text, sizeof _text);
        out.append(millisText, sizeof millisText);
        out.append(" [");
        out.append(levelLabel(level));
        out.append("] ");
    }

private:
    void remember(std::int64_t second)
    {
        const std::time_t time = static_cast<std::time_t>(second);
        std::tm fields {};
#ifdef _WIN32
        localtime_s(&fields, &time);
#else
        localtime_r(&time, &fields);
#endif
        putDigits(_text, fields.tm_mon + 1, 2);
        _text[2] = '-';
        putDigits(_text + 3, fields.tm_mday, 2);
        _text[5] = ' ';
        putDigits(_text + 6, fields.tm_hour, 2);
        _text[8] = ':';
        putDigits(_text + 9, fields.tm_min, 2);
        _text[11] = ':';
        putDigits(_text + 12, fields.tm_sec, 2);
        _text[14] = '.';
        _second = second;
    }

    std::int64_t _second = std::numeric_limits<std::int64_t>::min();
    char _text[15] {}; // "MM-DD HH:MM:SS."
};

// Appends `text` as UTF-8 without a temporary buffer.
void appendUtf8(std::string &out, QStringView text)
{
    thread_local QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(encoder.requiredSpace(text.size())));
    char *end = encoder.appendToBuffer(out.data() + start, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// What log() needs per tag: the "[tag] " bytes and the developer log's category
// ("quorvane.<tag>", debug messages off unless QT_LOGGING_RULES turns them on).
struct TagInfo {
    std::string prefix;
    QByteArray categoryName;
    std::unique_ptr<QLoggingCategory> category;
};

const TagInfo &tagInfo(const QString &tag)
{
    thread_local std::unordered_map<QString, TagInfo> tags;
    auto it = tags.find(tag);
    if (it == tags.end()) {
        TagInfo info {"[" + tag.toStdString() + "] ", "quorvane." + tag.toUtf8(), nullptr};
        info.category = std::make_unique<QLoggingCategory>(info.categoryName.constData(), QtInfoMsg);
        it = tags.emplace(tag, std::move(info)).first;
    }
    return it->second;
}

// The line that stands where the writer had to drop lines; built on the writer's thread.
std::string droppedNote(std::uint64_t count)
{
    LineClock clock;
    std::string line;
    clock.appendPrefix(line, nowMsecs(), LogLevel::warning);
    line += "[log] " + std::to_string(count) + " lines dropped: they came faster than the file took them\n";
    return line;
}

// The previous file and then the current one, as one text.
QString readLogFiles(const QString &path)
{
    if (!QFile::exists(path))
        return QString();
    QByteArray bytes;
    for (const QString &name : {LogSink::rotatedPath(path), path}) {
        QFile file(name);
        if (name != path && !file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(u"Cannot read "_s + name + u": "_s + file.errorString());
        bytes += file.readAll();
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatException(u"The log file is not valid UTF-8: "_s + path);
    return text;
}

} // namespace

LogFileWriter::LogFileWriter(QString path)
    : _path(std::move(path))
{ }

LogFileWriter::~LogFileWriter() = default;

QCoro::Task<> LogFileWriter::init(QString path, LogSink::Limits limits)
{
    std::shared_ptr<LogFileWriter> writer(new LogFileWriter(path));
    // The log names profiles and servers: readable by the user only, also a file from before.
    if (QFile::exists(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    writer->_sink = std::make_unique<LogSink>(path, limits, droppedNote);
    globalWriter() = std::move(writer);
    co_return;
}

std::shared_ptr<LogFileWriter> LogFileWriter::global()
{
    return globalWriter();
}

QByteArray LogFileWriter::formatLine(LogLevel level, const QString &message, const QDateTime &time)
{
    LineClock clock;
    std::string line;
    clock.appendPrefix(line, time.toMSecsSinceEpoch(), level);
    appendUtf8(line, escapeLogText(message));
    line.push_back('\n');
    return QByteArray(line.data(), static_cast<qsizetype>(line.size()));
}

void LogFileWriter::appendLine(
    LogLevel level, std::int64_t msecsSinceEpoch, std::string_view tagPrefix, const QString &message)
{
    thread_local LineClock clock;
    thread_local std::string line; // keeps its capacity: no allocation per line
    line.clear();
    clock.appendPrefix(line, msecsSinceEpoch, level);
    line.append(tagPrefix);
    appendUtf8(line, escapeLogText(message));
    line.push_back('\n');
    _sink->append(line);
    if (line.capacity() > 64 * 1024)
        line = std::string(); // one huge message does not keep its buffer for good
}

void LogFileWriter::log(const QString &message, const QString &tag, LogLevel level)
{
    if (!_sink || level < _minLevel)
        return;
    const TagInfo &info = tagInfo(tag);
    appendLine(level, nowMsecs(), info.prefix, message);
    if (info.category->isDebugEnabled())
        qCDebug(*info.category).noquote() << message;
}

void LogFileWriter::writeRecord(LogLevel level, const QDateTime &time, const QString &message)
{
    if (_sink && level >= _minLevel)
        appendLine(level, time.toMSecsSinceEpoch(), {}, message);
}

QCoro::Task<> LogFileWriter::flush()
{
    if (_sink)
        co_await _sink->flush();
}

QCoro::Task<> LogFileWriter::close()
{
    // Keeps this writer alive until the end even when it is removed from the global slot.
    std::shared_ptr<LogFileWriter> self = globalWriter().get() == this ? globalWriter() : nullptr;
    co_await flush();
    if (_sink)
        _sink->close();
    if (globalWriter().get() == this)
        globalWriter().reset();
}

QCoro::Task<QString> LogFileWriter::exportBundle()
{
    const std::shared_ptr<LogFileWriter> writer = globalWriter();
    if (!writer)
        co_return QString();
    co_await writer->flush();
    // Up to two full files: read and decoded off the event loop.
    auto read = [path = writer->path()] { return readLogFiles(path); };
    co_return co_await awaitOffLoop(std::move(read));
}

void writeLog(const QString &message, const QString &tag, LogLevel level)
{
    if (LogFileWriter *writer = globalWriter().get())
        writer->log(message, tag, level);
}

} // namespace quorvane
