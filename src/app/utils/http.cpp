#include "utils/http.h"

#include "utils/completion.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quorvane {

QString NetworkException::typeName() const
{
    return u"NetworkException"_s;
}

QString redactUrl(const QUrl &url)
{
    QUrl shown;
    shown.setScheme(url.scheme());
    shown.setHost(url.host());
    shown.setPort(url.port());
    return shown.toString(QUrl::FullyEncoded);
}

QString redactUrl(const QString &url)
{
    return redactUrl(QUrl(url));
}

void requireHttpUrl(const QUrl &url)
{
    if (!url.isValid()) {
        // Qt's message quotes the whole URL after "; source was"; only the reason is shown.
        const QString reason = url.errorString().section(u"; source was"_s, 0, 0);
        throw FormatException(u"Invalid URL: "_s + reason);
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        throw FormatException(
            u"Unsupported URL scheme \""_s + url.scheme() + u"\": only http and https URLs are fetched"_s);
    if (url.host().isEmpty())
        throw FormatException(u"URL without a host: "_s + redactUrl(url));
}

QString decodeUtf8Strict(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatException(u"Invalid UTF-8 in the response body"_s);
    return text;
}

QByteArray requireUtf8Strict(QByteArray bytes)
{
    if (!bytes.isValidUtf8())
        throw FormatException(u"Invalid UTF-8 in the response body"_s);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return bytes;
}

namespace {

enum Stage { sentStage = 0, headStage = 1, finishedStage = 2 };

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Qt reports 4xx/5xx answers as errors too; the status check of the caller handles those.
bool isHttpStatusError(QNetworkReply::NetworkError code)
{
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError)
        || code == QNetworkReply::ProtocolInvalidOperationError
        || (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

// Bytes of a body read in one turn of the event loop: each fresh page the copy touches costs.
constexpr qint64 bodyReadChunkBytes = 64 * 1024;

} // namespace

struct HttpGet::State {
    QUrl url;
    HttpGetOptions options;
    std::unique_ptr<QNetworkAccessManager> manager;
    QPointer<QNetworkReply> reply;
    QTimer connectTimer;
    QTimer headTimer;
    QTimer bodyTimer;
    QTimer readMore; // part of the body waits to be read
    bool sent = false;
    bool replyFinished = false;
    bool head = false;
    bool finished = false;
    int status = 0;
    QByteArray body;
    std::exception_ptr error;
    std::exception_ptr bodyError; // the body was refused: the head and its status stand
    std::shared_ptr<Completion> pending;

    bool reached(int stage) const
    {
        switch (stage) {
        case sentStage: return sent;
        case headStage: return head;
        default: return finished;
        }
    }

    void wake()
    {
        if (auto completion = std::exchange(pending, nullptr))
            completion->complete();
    }

    std::exception_ptr tooLarge() const
    {
        return std::make_exception_ptr(Exception(
            u"Response body larger than "_s + QString::number(options.maxBodyBytes / (1024 * 1024)) + u" MiB"_s));
    }

    // Ends the transfer and gives back what it held.
    void stop(bool stopReply)
    {
        connectTimer.stop();
        headTimer.stop();
        bodyTimer.stop();
        readMore.stop();
        body = QByteArray();
        if (stopReply && reply && reply->isRunning())
            reply->abort();
        wake();
    }

    // `stopReply`: the failure is ours (a timer, the size cap), so the transfer is aborted; a
    // failure the reply reported ends the reply by itself.
    void fail(std::exception_ptr failure, bool stopReply = true)
    {
        if (!error)
            error = failure;
        stop(stopReply);
    }

    void refuseBody()
    {
        bodyError = tooLarge();
        stop(true);
    }

    void onSent()
    {
        sent = true;
        connectTimer.stop();
        // Each request of a redirect chain gets the whole bound again.
        if (!head)
            headTimer.start(options.headTimeout);
        wake();
    }

    void onHead()
    {
        if (head || !reply)
            return;
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid())
            return;
        status = code.toInt();
        if (isRedirectStatus(status) && reply->hasRawHeader("location"))
            return; // the manager follows it; a refused redirect ends in an error
        sent = true;
        head = true;
        connectTimer.stop();
        headTimer.stop();
        // A declared length over the cap is refused before a byte of the body is read. (With a
        // compressed body the length is the compressed size; the check while reading covers
        // what it expands to.)
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > options.maxBodyBytes)
            return refuseBody();
        if (known)
            body.reserve(length);
        bodyTimer.start(options.bodyTimeout);
        wake();
    }

    // Takes a bounded part of what has arrived; the rest waits for a later turn of the event
    // loop (a body of many megabytes is never copied in one go). True when nothing is left.
    bool readSome()
    {
        if (!reply || error || bodyError)
            return true;
        // Checked before reading: the body never holds more than the cap.
        if (body.size() + reply->bytesAvailable() > options.maxBodyBytes) {
            fail(tooLarge());
            return true;
        }
        body += reply->read(bodyReadChunkBytes);
        if (reply->bytesAvailable() <= 0)
            return true;
        readMore.start();
        return false;
    }

    void onReadyRead()
    {
        if (!readMore.isActive())
            readSome();
    }

    // A later turn: more of the body, and the end of the reply once all of it is read.
    void onReadMore()
    {
        if (readSome() && replyFinished)
            finish();
    }

    void onError(QNetworkReply::NetworkError code)
    {
        if (error || bodyError || !reply)
            return;
        if (isHttpStatusError(code) && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        QString message = reply->errorString();
        message.replace(reply->url().toString(), redactUrl(reply->url()));
        message.replace(url.toString(), redactUrl(url));
        fail(std::make_exception_ptr(NetworkException(message)), false);
    }

    void onFinished()
    {
        replyFinished = true;
        if (reply)
            onHead();
        readMore.stop();
        if (readSome())
            finish();
    }

    void finish()
    {
        finished = true;
        if (!error && !head) {
            error = std::make_exception_ptr(
                NetworkException(u"The connection closed without a response: "_s + redactUrl(url)));
        }
        sent = head = true;
        connectTimer.stop();
        headTimer.stop();
        bodyTimer.stop();
        wake();
    }
};

HttpGet::HttpGet(QUrl url, HttpGetOptions options)
    : _state(std::make_shared<State>())
{
    requireHttpUrl(url);
    _state->url = std::move(url);
    _state->options = std::move(options);
    _state->connectTimer.setSingleShot(true);
    _state->headTimer.setSingleShot(true);
    _state->bodyTimer.setSingleShot(true);
    _state->readMore.setSingleShot(true);
    _state->readMore.setInterval(0);
    State *state = _state.get();
    QObject::connect(&_state->readMore, &QTimer::timeout, &_state->readMore, [state] { state->onReadMore(); });
    QObject::connect(&_state->connectTimer, &QTimer::timeout, &_state->connectTimer, [state] {
        state->fail(std::make_exception_ptr(
            TimeoutException(state->options.connectTimeout, u"No connection to "_s + redactUrl(state->url))));
    });
    QObject::connect(&_state->headTimer, &QTimer::timeout, &_state->headTimer, [state] {
        state->fail(std::make_exception_ptr(
            TimeoutException(state->options.headTimeout, u"No response from "_s + redactUrl(state->url))));
    });
    QObject::connect(&_state->bodyTimer, &QTimer::timeout, &_state->bodyTimer, [state] {
        state->fail(std::make_exception_ptr(TimeoutException(
            state->options.bodyTimeout, u"The body of "_s + redactUrl(state->url) + u" did not arrive in time"_s)));
    });
}

HttpGet::~HttpGet()
{
    if (QNetworkReply *reply = _state->reply.data()) {
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        if (!_state->error && !_state->finished)
            reply->abort();
    }
    _state->manager.reset(); // closes the client together with its replies
}

QCoro::Task<> HttpGet::open()
{
    State *state = _state.get();
    state->manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(state->url);
    if (!state->options.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, state->options.userAgent);
    state->manager->setProxy(state->options.proxy);
    QNetworkReply *reply = state->manager->get(request);
    state->reply = reply;
    reply->setReadBufferSize(responseReadBufferBytes);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [state] { state->onSent(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state] { state->onHead(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state] { state->onReadyRead(); });
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply,
        [state](QNetworkReply::NetworkError code) { state->onError(code); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [state] { state->onFinished(); });
    state->connectTimer.start(state->options.connectTimeout);
    co_await _waitFor(sentStage);
}

QCoro::Task<int> HttpGet::response()
{
    co_await _waitFor(headStage);
    co_return _state->status;
}

QCoro::Task<QByteArray> HttpGet::readBody()
{
    co_await _waitFor(finishedStage);
    co_return std::move(_state->body);
}

std::optional<QString> HttpGet::header(const QByteArray &name) const
{
    if (!_state->reply || !_state->reply->hasRawHeader(name))
        return std::nullopt;
    return QString::fromUtf8(_state->reply->rawHeader(name));
}

QCoro::Task<> HttpGet::_waitFor(int stage)
{
    const std::shared_ptr<State> state = _state;
    for (;;) {
        if (state->error)
            std::rethrow_exception(state->error);
        if (stage == finishedStage && state->bodyError)
            std::rethrow_exception(state->bodyError);
        if (state->reached(stage))
            co_return;
        auto completion = std::make_shared<Completion>();
        state->pending = completion;
        co_await completion->wait();
    }
}

} // namespace quorvane
