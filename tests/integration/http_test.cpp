// The one-request HTTP client against a loopback server: limits, timers, redirects.
#include "support/event_loop.h"
#include "support/flood_server.h"
#include "support/http_test_server.h"
#include "support/qt_printers.h"
#include "utils/http.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTimer>

#include <optional>
#include <thread>
#include <vector>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Takes an HttpGet through open, response and readBody in that order and keeps what came out as
// plain values that a test can compare. The stage is advanced after each completed step, so a
// failure also tells which step a timer or a limit ended. The servers run on loopback and are
// slow, silent, endless or closed as a test needs. The URL and UTF-8 tests at the end call their
// helpers directly, without a server.
struct Outcome {
    int status = 0;
    QByteArray body;
    QString error;
    int failedStage = -1; // 0 open, 1 response, 2 body
};

// The URL and options are taken by value because the coroutine outlives the call that creates it.
// The outcome is only pointed to and must live until the task ends, which fetch ensures by
// awaiting it.
QCoro::Task<> fetchInto(QUrl url, HttpGetOptions options, Outcome *outcome)
{
    int stage = 0;
    try {
        HttpGet http(url, options);
        co_await http.open();
        stage = 1;
        // Stored before the body is read, so a body that fails later still leaves the status of
        // its head.
        outcome->status = co_await http.response();
        stage = 2;
        outcome->body = co_await http.readBody();
    } catch (...) {
        // Exceptions end here as text, so awaiting this task does not throw what the request
        // threw.
        outcome->error = errorText(std::current_exception());
        outcome->failedStage = stage;
    }
}

Outcome fetch(const QUrl &url, HttpGetOptions options = {})
{
    Outcome outcome;
    await(fetchInto(url, options, &outcome));
    return outcome;
}

TEST(HttpGet, BodiesAndRedirects)
{
    HttpTestServer server;
    // Sent as 14 chunks of 7000 bytes and one of 2000, with pauses between them, so the body has
    // to be put together from many reads.
    HttpTestServer::Response chunked = HttpTestServer::Response::ok(QByteArray(100'000, 'x'));
    chunked.chunked = true;
    chunked.chunkSize = 7000;
    chunked.gap = 2ms;
    server.route("/chunked", chunked);
    server.route("/moved", HttpTestServer::Response::redirect(302, "/chunked"));
    server.route("/to-ftp", HttpTestServer::Response::redirect(302, "ftp://127.0.0.1/x"));
    server.route("/loop", HttpTestServer::Response::redirect(302, "/loop"));

    Outcome direct = fetch(server.url(u"/chunked"_s));
    EXPECT_EQ(direct.error, QString());
    EXPECT_EQ(direct.status, 200);
    EXPECT_EQ(direct.body, QByteArray(100'000, 'x'));

    Outcome moved = fetch(server.url(u"/moved"_s));
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.body.size(), 100'000);

    // One target leaves HTTP and the other leads back to itself without end. Both must end in an
    // error, and the status of a final answer must never show up.
    for (const QString &path : {u"/to-ftp"_s, u"/loop"_s}) {
        SCOPED_TRACE(path.toStdString());
        const Outcome refused = fetch(server.url(path));
        EXPECT_FALSE(refused.error.isEmpty());
        EXPECT_NE(refused.status, 200);
    }
}

TEST(HttpGet, LimitsAndTimers)
{
    HttpTestServer server;
    HttpTestServer::Response endless = HttpTestServer::Response::ok(QByteArray(64 * 1024, 'y'));
    endless.endless = true;
    server.route("/endless", endless);
    // Ten bytes at one per 100 ms take about a second, far more than the 250 ms allowed below.
    HttpTestServer::Response slow = HttpTestServer::Response::ok(QByteArray(10, 'z'));
    slow.chunked = true;
    slow.chunkSize = 1;
    slow.gap = 100ms;
    server.route("/slow", slow);
    HttpTestServer::Response lateHead = HttpTestServer::Response::ok("late");
    lateHead.headDelay = 300ms;
    server.route("/late-head", lateHead);

    // A body that never ends stops at the size cap.
    const Outcome capped = fetch(server.url(u"/endless"_s), {.maxBodyBytes = 1024 * 1024});
    EXPECT_EQ(capped.error, u"Exception: Response body larger than 1 MiB"_s);
    EXPECT_EQ(capped.failedStage, 2);

    // The body bound counts from the head; the head itself may take longer than it.
    const Outcome slowBody = fetch(server.url(u"/slow"_s), {.bodyTimeout = 250ms});
    // Only the start is compared, since the server's port follows. The bound is written as hours,
    // minutes, seconds and microseconds, so 250 ms reads 0:00:00.250000.
    EXPECT_TRUE(slowBody.error.startsWith(u"TimeoutException after 0:00:00.250000: The body of http://127.0.0.1:"_s))
        << slowBody.error.toStdString();
    EXPECT_EQ(slowBody.failedStage, 2);
    // The head takes 300 ms against a body bound of 200 ms, so a timer started with the request
    // would fail this fetch.
    const Outcome lateButFast = fetch(server.url(u"/late-head"_s), {.bodyTimeout = 200ms});
    EXPECT_EQ(lateButFast.error, QString());
    EXPECT_EQ(lateButFast.body, "late");
}

// A body past the cap fails without being held: refused at the head where its length is declared,
// and stopped as it arrives where not, with the transfer paused while the client is behind.
TEST(HttpGet, AHugeBodyIsStoppedAtTheCapAsItArrives)
{
    constexpr qint64 cap = 16 * 1024 * 1024;
    struct Case {
        const char *label;
        std::optional<qint64> declaredLength;
        qint64 maxSent; // the cap, plus the read buffer and what the kernel's socket buffers hold
    };
    // With a declared length, less than 16 MiB may leave the server although 4 GiB are announced;
    // without one the limit is 32 MiB. The 4 is made a qint64 first because the product does not
    // fit an int.
    const Case cases[] {
        {"declared length", qint64(4) * 1024 * 1024 * 1024, cap},
        {"no length", std::nullopt, 2 * cap},
    };
    // The event loop is busy now and then, as under a loaded window: the client falls behind.
    QTimer busy;
    // The sleep blocks the thread the client runs on. It lasts 20 ms against an interval of 5 ms,
    // so the timer is due again as soon as it returns.
    busy.callOnTimeout([] { std::this_thread::sleep_for(20ms); });
    busy.start(5ms);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FloodServer server(c.declaredLength);
        const Outcome outcome = fetch(server.url(), {.maxBodyBytes = cap});
        EXPECT_EQ(outcome.error, u"Exception: Response body larger than 16 MiB"_s);
        // A declared length is known from the head, yet the refusal belongs to the body step in
        // both cases, after the status was handed out.
        EXPECT_EQ(outcome.failedStage, 2);
        EXPECT_EQ(outcome.status, 200);
        // Waited for before the count is read, since the server may still be sending when the
        // client has already failed.
        ASSERT_TRUE(spinUntil([&] { return server.done(); }, 30s)); // it saw the client leave
        EXPECT_LT(server.bytesSent(), c.maxSent);
    }
}

TEST(HttpGet, AServerThatNeverAnswersEndsAtTheHeadBound)
{
    HttpTestServer server;
    HttpTestServer::Response stalled;
    stalled.silent = true;
    server.route("/stalled", stalled);
    // The redirect itself is answered at once and only its target stays silent, so the bound has
    // to hold across the hop too.
    server.route("/moved", HttpTestServer::Response::redirect(302, "/stalled"));
    HttpTestServer::Response lateHead = HttpTestServer::Response::ok("late");
    lateHead.headDelay = 100ms;
    server.route("/late-head", lateHead);

    for (const QString &path : {u"/stalled?token=t"_s, u"/moved"_s}) {
        SCOPED_TRACE(path.toStdString());
        const Outcome outcome = fetch(server.url(path), {.headTimeout = 300ms});
        EXPECT_EQ(outcome.failedStage, 1);
        EXPECT_TRUE(
            outcome.error.startsWith(u"TimeoutException after 0:00:00.300000: No response from http://127.0.0.1:"_s))
            << outcome.error.toStdString();
        // The message may name the server but not the query, which can carry a secret.
        EXPECT_FALSE(outcome.error.contains(u"token"_s));
    }
    // A head within the bound is fine, and the bound ends with it.
    const Outcome inTime = fetch(server.url(u"/late-head"_s), {.headTimeout = 300ms});
    EXPECT_EQ(inTime.error, QString());
    EXPECT_EQ(inTime.body, "late");
}

TEST(HttpGet, ConnectTimerCoversATlsHandshakeThatNeverEnds)
{
    // The system completes the TCP connection for a listening socket by itself, so only the TLS
    // handshake is left hanging. A timer that stopped at the TCP connection would never fire here.
    QTcpServer silent; // accepts and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QUrl url(u"https://127.0.0.1:"_s + QString::number(silent.serverPort()) + u"/x?token=t"_s);
    const Outcome outcome = fetch(url, {.connectTimeout = 300ms});
    EXPECT_EQ(outcome.failedStage, 0);
    // The port is known here, so the whole text is compared: it ends after the port, without the
    // path and the token.
    EXPECT_EQ(outcome.error,
        u"TimeoutException after 0:00:00.300000: No connection to https://127.0.0.1:"_s
            + QString::number(silent.serverPort()));
}

TEST(HttpGet, RefusedConnectionIsANetworkError)
{
    // Listening on port 0 picks a free port, and closing the server leaves that port with nobody
    // behind it.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const Outcome outcome = fetch(QUrl(u"http://127.0.0.1:"_s + QString::number(port) + u"/"_s));
    EXPECT_EQ(outcome.failedStage, 0);
    // The prefix also rules out a TimeoutException: a refusal is reported as such and not waited
    // out.
    EXPECT_TRUE(outcome.error.startsWith(u"Exception: "_s)) << outcome.error.toStdString();
}

TEST(HttpUrls, RedactionShowsSchemeHostAndPortOnly)
{
    // User info, path, query and fragment can each hold a secret, so all of them go. A port is
    // shown only where the URL has one, the host comes out in lower case, an IPv6 address keeps
    // its brackets, and text without a scheme gives an empty string.
    const std::pair<const char *, const char *> cases[] {
        {"https://user:pw@example.com:8443/a/b?token=s#frag", "https://example.com:8443"},
        {"http://example.com/sub/p4thtok3n", "http://example.com"},
        {"http://EXAMPLE.com/", "http://example.com"},
        {"http://[::1]:7890/x;tok?q", "http://[::1]:7890"},
        {"https://xn--bcher-kva.example/secret", "https://xn--bcher-kva.example"},
        {"clash://install-config?url=http%3A%2F%2Fh%2Fs%3Ft%3D1&name=W", "clash://install-config"},
        {"http://example.com#token", "http://example.com"},
        {"not a url/with/tok3n", ""},
    };
    for (const auto &[input, shown] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(redactUrl(QString::fromUtf8(input)), QString::fromUtf8(shown));
    }
}

TEST(HttpUrls, OnlyHttpUrlsWithAHostAreFetched)
{
    // QUrl lowers the scheme while parsing, so capitals are no reason to refuse.
    EXPECT_NO_THROW(requireHttpUrl(QUrl(u"HTTPS://example.com"_s)));
    // The third entry has an accepted scheme but no host, and the last is an empty URL.
    for (const QString &bad : {u"file:///etc/passwd"_s, u"javascript:alert(1)"_s, u"http://"_s, u""_s}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(requireHttpUrl(QUrl(bad)), FormatException);
    }
    // The reason of an invalid URL is given without the URL itself.
    try {
        // The space makes the host invalid. The exception is caught by hand because its message is
        // checked as well as its type.
        requireHttpUrl(QUrl(u"http://exa mple.com/sub/p4thtok3n"_s));
        ADD_FAILURE() << "accepted";
    } catch (const FormatException &error) {
        EXPECT_TRUE(error.message().startsWith(u"Invalid URL: "_s)) << error.message().toStdString();
        EXPECT_FALSE(error.message().contains(u"p4thtok3n"_s)) << error.message().toStdString();
    }
}

TEST(HttpUrls, StrictUtf8)
{
    EXPECT_EQ(decodeUtf8Strict("\xe6\x9c\xba"), u"机"_s);
    // In UTF-8 the byte e9 opens a sequence of three bytes, and here the text ends after it.
    EXPECT_THROW(decodeUtf8Strict("caf\xe9"), FormatException);
    EXPECT_THROW(decodeUtf8Strict("\xe6\x9c"), FormatException); // cut-off sequence
    EXPECT_THROW(decodeUtf8Strict("\xed\xa0\x80"), FormatException); // encoded surrogate
}

// The check that keeps UTF-8 accepts and refuses exactly what decoding does, and answers the
// same text.
TEST(HttpUrls, StrictUtf8WithoutDecodingAgreesWithDecoding)
{
    // Besides plain text these cover a byte order mark alone, in front, doubled and in the middle,
    // a zero byte, an overlong form (c0 af) and a value past the last code point (f4 90 80 80).
    // The zero byte needs the explicit length, or the array would end after the "a".
    const std::vector<QByteArray> inputs {"", "plain", "\xe6\x9c\xba\xe5\x9c\xba", "\xef\xbb\xbf{}", "\xef\xbb\xbf",
        "a\xef\xbb\xbf", "\xef\xbb\xbf\xef\xbb\xbfx", "\xf0\x9f\x98\x80", "\xef\xbf\xbe\xef\xbf\xbf",
        QByteArray("a\0b", 3), "caf\xe9", "\xe6\x9c", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\xff", "\x80x"};
    for (const QByteArray &input : inputs) {
        SCOPED_TRACE(input.toHex().toStdString());
        // The optional tells refused input from accepted input that decodes to nothing, such as
        // the empty one.
        std::optional<QByteArray> decoded;
        try {
            decoded = decodeUtf8Strict(input).toUtf8();
        } catch (const FormatException &) { }
        if (decoded) {
            // Compared with the decoded text and not with the input, so whatever decoding does to
            // a leading byte order mark is expected here too.
            EXPECT_EQ(requireUtf8Strict(input), *decoded);
        } else {
            try {
                requireUtf8Strict(input);
                ADD_FAILURE() << "accepted";
            } catch (...) {
                EXPECT_EQ(
                    errorText(std::current_exception()), u"FormatException: Invalid UTF-8 in the response body"_s);
            }
        }
    }
}

} // namespace
