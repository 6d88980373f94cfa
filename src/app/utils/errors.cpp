/*
 * Gives each failure type its name and text prefix, and turns any caught exception into text for
 * dialogs and logs. Exception::text joins the virtual prefix to the message, so a subclass changes
 * its rendering by overriding prefix alone. errorText and errorTypeName both go through visit,
 * which rethrows the stored exception to learn its type.
 */
#include "utils/errors.h"

#include <QStringLiteral>

using namespace Qt::StringLiterals;

namespace quorvane {

Exception::Exception(QString message)
    : _message(std::move(message))
{ }

QString Exception::text() const
{
    return prefix() + _message;
}
QString Exception::typeName() const
{
    return u"Exception"_s;
}
QString Exception::prefix() const
{
    return u"Exception: "_s;
}

// The text is built on the first call, since in the base constructor prefix() would still resolve
// to Exception's own. It is kept in a member because the returned pointer must stay valid after
// the call.
const char *Exception::what() const noexcept
{
    if (_what.empty())
        _what = text().toStdString();
    return _what.c_str();
}

QString StateError::typeName() const
{
    return u"StateError"_s;
}
QString StateError::prefix() const
{
    return u"Bad state: "_s;
}

QString FormatException::typeName() const
{
    return u"FormatException"_s;
}
QString FormatException::prefix() const
{
    return u"FormatException: "_s;
}

TimeoutException::TimeoutException(std::chrono::microseconds duration, QString message)
    : Exception(std::move(message))
    , _duration(duration)
{ }
QString TimeoutException::typeName() const
{
    return u"TimeoutException"_s;
}
QString TimeoutException::prefix() const
{
    return u"TimeoutException after "_s + formatDurationText(_duration) + u": "_s;
}

JsonRpcException::JsonRpcException(int code, QString message)
    : Exception(std::move(message))
    , _code(code)
{ }
QString JsonRpcException::typeName() const
{
    return u"JsonRpcException"_s;
}
QString JsonRpcException::prefix() const
{
    return u"JsonRpcException: "_s;
}

QString TunElevationException::typeName() const
{
    return u"TunElevationException"_s;
}
QString TunElevationException::prefix() const
{
    return u"TunElevationException: "_s;
}

HttpException::HttpException(int status)
    : HttpException(status, u"HTTP "_s + QString::number(status))
{ }
HttpException::HttpException(int status, QString message)
    : Exception(std::move(message))
    , _status(status)
{ }
QString HttpException::typeName() const
{
    return u"HttpException"_s;
}
QString HttpException::prefix() const
{
    return u"HttpException: "_s;
}

QString formatDurationText(std::chrono::microseconds duration)
{
    using namespace std::chrono;
    // The sign is taken off first so that the parts below are not negative: -1.5 s becomes
    // "-0:00:01.500000".
    const bool negative = duration.count() < 0;
    const auto total = negative ? -duration : duration;
    const auto hours = duration_cast<std::chrono::hours>(total);
    const auto minutes = duration_cast<std::chrono::minutes>(total - hours);
    const auto seconds = duration_cast<std::chrono::seconds>(total - hours - minutes);
    // What remains is under one second, so six digits hold it: 65,000,250 µs splits into 0 h, 1
    // min, 5 s and 250 µs, giving "0:01:05.000250". Hours are neither padded nor wrapped into
    // days.
    const auto micros = total - hours - minutes - seconds;
    return (negative ? u"-"_s : QString())
        + u"%1:%2:%3.%4"_s.arg(hours.count())
              .arg(minutes.count(), 2, 10, QLatin1Char('0'))
              .arg(seconds.count(), 2, 10, QLatin1Char('0'))
              .arg(micros.count(), 6, 10, QLatin1Char('0'));
}

namespace {
// An empty fallbackType asks for the message of a foreign exception; a non-empty one is returned
// in its place. This lets one function serve both callers below.
template <typename F> QString visit(std::exception_ptr error, F &&onOwn, QString fallbackType)
{
    // std::rethrow_exception must not be given a null pointer, so no error yields an empty string.
    if (!error)
        return QString();
    try {
        // Rethrowing is how the type behind an exception_ptr is found. Exception has to be caught
        // before std::exception, its base, or the program's own errors would be rendered as
        // foreign ones.
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        return onOwn(e);
    } catch (const std::exception &e) {
        return fallbackType.isEmpty() ? u"Exception: "_s + QString::fromUtf8(e.what()) : fallbackType;
    } catch (...) {
        return fallbackType.isEmpty() ? u"Exception: unknown error"_s : fallbackType;
    }
}
} // namespace

QString errorText(std::exception_ptr error)
{
    return visit(
        error, [](const Exception &e) { return e.text(); }, QString());
}

QString errorTypeName(std::exception_ptr error)
{
    return visit(
        error, [](const Exception &e) { return e.typeName(); }, u"Exception"_s);
}

} // namespace quorvane
