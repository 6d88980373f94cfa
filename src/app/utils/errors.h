#pragma once
// The failures of the app logic. Each has a fixed text form used wherever an error becomes text
// (dialogs, start-up errors, log lines); errorText renders any exception that way.

#include <QString>

#include <chrono>
#include <exception>
#include <string>

namespace quorvane {

class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString &message() const { return _message; }
    // The rendered form, for example "Exception: message".
    QString text() const;
    // The type's name as log lines show it.
    virtual QString typeName() const;
    const char *what() const noexcept override;

protected:
    virtual QString prefix() const;

private:
    QString _message;
    mutable std::string _what;
};

// A call made in a state that does not allow it, or a state that cannot be reached.
class StateError : public Exception {
public:
    using Exception::Exception;
    QString typeName() const override;

protected:
    QString prefix() const override;
};

// Input that does not have the expected form (JSON, YAML, headers, versions).
class FormatException : public Exception {
public:
    using Exception::Exception;
    QString typeName() const override;

protected:
    QString prefix() const override;
};

class TimeoutException : public Exception {
public:
    TimeoutException(std::chrono::microseconds duration, QString message);
    std::chrono::microseconds duration() const { return _duration; }
    QString typeName() const override;

protected:
    QString prefix() const override;

private:
    std::chrono::microseconds _duration;
};

class JsonRpcException : public Exception {
public:
    JsonRpcException(int code, QString message);
    int code() const { return _code; }
    QString typeName() const override;

protected:
    QString prefix() const override;

private:
    int _code;
};

class TunElevationException : public Exception {
public:
    using Exception::Exception;
    QString typeName() const override;

protected:
    QString prefix() const override;
};

// A response with an unexpected status; the message is "HTTP " + status.
class HttpException : public Exception {
public:
    explicit HttpException(int status);
    HttpException(int status, QString message);
    int status() const { return _status; }
    QString typeName() const override;

protected:
    QString prefix() const override;

private:
    int _status;
};

// Renders a duration as hours:minutes:seconds.microseconds, e.g. "0:00:05.000000".
QString formatDurationText(std::chrono::microseconds duration);

// The text form of any exception; foreign exceptions render as "Exception: " + what().
QString errorText(std::exception_ptr error);
// The type name of any exception for log lines.
QString errorTypeName(std::exception_ptr error);

} // namespace quorvane
