#include "utils/log_file.h"

#include "utils/errors.h"
#include "utils/log_escape.h"
#include "utils/log_sink.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <chrono>
#include <ctime>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

constexpr qint64 maxSizeAtStart = 5 * 1024 * 1024;

std::shared_ptr<LogFileWriter> &globalWriter()
{
    static std::shared_ptr<LogFileWriter> writer;
    return writer;
}

const char *levelLabel(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
    }
    return "INFO";
}

// "MM-DD HH:MM:SS.mmm [LEVEL] " into `out`.
void appendPrefix(std::string &out, int month, int day, int hour, int minute, int second, int millis, LogLevel level)
{
    char buffer[48];
    const int n = std::snprintf(buffer, sizeof buffer, "%02d-%02d %02d:%02d:%02d.%03d [%s] ", month, day, hour, minute,
        second, millis, levelLabel(level));
    out.append(buffer, static_cast<std::size_t>(n));
}

// The local calendar fields of the current second, recomputed only when the second changes:
// converting to local time is the costly part of formatting a line.
struct LocalClock {
    std::time_t cachedSecond = -1;
    std::tm fields {};

    const std::tm &at(std::time_t second)
    {
        if (second != cachedSecond) {
#ifdef _WIN32
            localtime_s(&fields, &second);
#else
            localtime_r(&second, &fields);
#endif
            cachedSecond = second;
        }
        return fields;
    }
};

void appendMessage(std::string &out, const QString &tag, const QString &message)
{
    if (!tag.isNull()) {
        out.push_back('[');
        out.append(tag.toStdString());
        out.append("] ");
    }
    const QByteArray utf8 = escapeLogText(message).toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    out.push_back('\n');
}

// The developer log: one Qt logging category per tag ("quorvane.<tag>"), debug messages off
// unless QT_LOGGING_RULES turns them on.
const QLoggingCategory &developerCategory(const QString &tag)
{
    struct Entry {
        QByteArray name;
        std::unique_ptr<QLoggingCategory> category;
    };
    static std::unordered_map<QString, Entry> categories;
    auto it = categories.find(tag);
    if (it == categories.end()) {
        Entry entry {"quorvane." + tag.toUtf8(), nullptr};
        entry.category = std::make_unique<QLoggingCategory>(entry.name.constData(), QtInfoMsg);
        it = categories.emplace(tag, std::move(entry)).first;
    }
    return *it->second.category;
}

} // namespace

LogFileWriter::LogFileWriter(QString path)
    : _path(std::move(path))
{ }

LogFileWriter::~LogFileWriter() = default;

QCoro::Task<> LogFileWriter::init(QString path)
{
    std::shared_ptr<LogFileWriter> writer(new LogFileWriter(path));
    // Trimmed only at start, and emptied rather than rotated; errors here are ignored.
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxSizeAtStart)
        QFile::resize(path, 0);
    // The log names profiles and servers: readable by the user only, before the first line.
    if (QFile file(path); file.open(QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    writer->_sink = std::make_unique<LogSink>(path);
    globalWriter() = std::move(writer);
    co_return;
}

std::shared_ptr<LogFileWriter> LogFileWriter::global()
{
    return globalWriter();
}

QByteArray LogFileWriter::formatLine(LogLevel level, const QString &message, const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    std::string line;
    appendPrefix(line, date.month(), date.day(), clock.hour(), clock.minute(), clock.second(), clock.msec(), level);
    appendMessage(line, QString(), message);
    return QByteArray(line.data(), static_cast<qsizetype>(line.size()));
}

void LogFileWriter::log(const QString &message, const QString &tag, LogLevel level)
{
    if (!_sink || level < _minLevel)
        return;
    static LocalClock clock;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch());
    const std::time_t second = static_cast<std::time_t>(sinceEpoch.count() / 1000);
    const int millis = static_cast<int>(sinceEpoch.count() % 1000);
    const std::tm &fields = clock.at(second);

    std::string line;
    line.reserve(static_cast<std::size_t>(message.size()) + 64);
    appendPrefix(line, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, millis, level);
    appendMessage(line, tag, message);
    _sink->append(line);

    const QLoggingCategory &category = developerCategory(tag);
    if (category.isDebugEnabled())
        qCDebug(category).noquote() << message;
}

void LogFileWriter::writeAll(const std::vector<LogEntry> &entries)
{
    if (!_sink)
        return;
    for (const LogEntry &entry : entries) {
        if (entry.level < _minLevel)
            continue;
        const QByteArray line = formatLine(entry.level, entry.message, entry.time);
        _sink->append(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    }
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
    QFile file(writer->path());
    if (!file.exists())
        co_return QString();
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(u"Cannot read "_s + writer->path() + u": "_s + file.errorString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatException(u"The log file is not valid UTF-8: "_s + writer->path());
    co_return text;
}

void writeLog(const QString &message, const QString &tag, LogLevel level)
{
    if (LogFileWriter *writer = globalWriter().get())
        writer->log(message, tag, level);
}

} // namespace quorvane
