#include "services/deep_link.h"

#include "domain/profile.h"
#include "i18n/locale_settings.h"
#include "services/shell_presenter.h"
#include "services/subscription.h"
#include "utils/errors.h"
#include "utils/http.h"
#include "utils/log_file.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorvane {

namespace {

bool g_busy = false;

void logLine(const QString &message)
{
    writeLog(u"[deeplink] "_s + message, u"deeplink"_s, LogLevel::info);
}

std::optional<QString> queryValue(const QUrlQuery &query, const QString &key)
{
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// Lets the window draw its current frame, so a link received during start-up meets a built
// screen. A hidden window draws nothing: then one turn of the event loop is enough.
QCoro::Task<> waitForFrame()
{
    QQuickWindow *window = nullptr;
    for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(candidate); quick && quick->isExposed())
            window = quick;
    }
    if (!window) {
        co_await QCoro::sleepFor(0ms);
        co_return;
    }
    window->update();
    co_await qCoro(window, &QQuickWindow::frameSwapped, 500ms);
}

// Handles one link without being awaited; a failure is logged after `failurePrefix`.
QCoro::Task<> processLogged(QString link, QString failurePrefix)
{
    try {
        co_await _processDeepLink(link);
    } catch (...) {
        logLine(failurePrefix + errorText(std::current_exception()));
    }
}

void listenForLinks(const QStringList &arguments)
{
    std::optional<QString> initial;
    bool asked = false;
    try {
        initial = initialLinkFrom(arguments);
        asked = true;
    } catch (...) {
        logLine(u"getInitialLink failed: "_s + errorText(std::current_exception()));
    }
    if (asked) {
        logLine(u"initialLink: "_s + (initial ? redactUrl(*initial) : u"null"_s));
        // The initial link takes the busy flag before the stream is heard, and the stream is heard
        // while it is confirmed: a forwarded link that comes meanwhile is dropped, as one that
        // comes during another forwarded link's dialog is, instead of being shown after it.
        if (initial)
            processLogged(*initial, u"initialLink processing failed: "_s);
    }
    DeepLinkStream::instance().listen([](const QString &link) { processLogged(link, u"processing failed: "_s); });
}

} // namespace

DeepLink parseDeepLink(const QString &link)
{
    const QUrl url(link);
    // Form decoding, as web pages write these links: a "+" stands for a space ("%2B" for a plus).
    const QUrlQuery query(url.query(QUrl::FullyEncoded).replace(u'+', u"%20"_s));
    std::optional<QString> name = queryValue(query, u"name"_s);
    if (name)
        name = cleanProfileName(*name);
    return {url.scheme(), url.host(), queryValue(query, u"url"_s), name};
}

std::optional<QString> initialLinkFrom(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (QUrl(argument).scheme() == u"clash"_s)
            return argument;
    }
    return std::nullopt;
}

DeepLinkStream &DeepLinkStream::instance()
{
    static DeepLinkStream stream;
    return stream;
}

void DeepLinkStream::deliver(const QString &link)
{
    if (!_listener) {
        _waiting.append(link);
        return;
    }
    _listener(link);
}

void DeepLinkStream::listen(std::function<void(const QString &)> listener)
{
    _listener = std::move(listener);
    if (!_listener)
        return;
    const QStringList waiting = std::exchange(_waiting, {});
    for (const QString &link : waiting)
        _listener(link);
}

void initDeepLinks(const QStringList &arguments)
{
    listenForLinks(arguments);
}

bool deepLinkBusy()
{
    return g_busy;
}

QCoro::Task<> _processDeepLink(QString uri)
{
    logLine(u"received: "_s + redactUrl(uri));
    if (QUrl(uri).scheme() != u"clash"_s)
        co_return;
    if (g_busy) {
        logLine(u"another link is being handled, ignoring: "_s + redactUrl(uri));
        co_return;
    }
    g_busy = true;
    std::exception_ptr failure;
    try {
        co_await _handleDeepLink(uri);
    } catch (...) {
        failure = std::current_exception();
    }
    g_busy = false;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> _handleDeepLink(QString uri)
{
    const DeepLink link = parseDeepLink(uri);
    logLine(u"host="_s + link.host + u", url="_s + (link.url ? redactUrl(*link.url) : u"null"_s));
    const bool knownHost = link.host == u"install-sub"_s || link.host == u"install-config"_s;
    if (!knownHost || !link.url || link.url->isEmpty())
        co_return;

    co_await waitForFrame();
    ShellPresenter *shell = shellPresenter();
    if (!shell || !shell->hasContext()) {
        logLine(u"no navigator context for dialog"_s);
        co_return;
    }
    const Translations &texts = t();
    const QString message = link.name ? texts.deepLink.confirmImport(*link.name) : texts.deepLink.confirmImportNoName;
    const bool confirmed = co_await shell->confirm(texts.deepLink.importSubscription, message, texts.dialogs.import);
    if (!confirmed)
        co_return;

    std::exception_ptr failure;
    try {
        co_await importSubscription(*link.url, link.name);
    } catch (...) {
        failure = std::current_exception();
    }
    // The window may have gone while the subscription was fetched.
    shell = shellPresenter();
    if (!failure) {
        logLine(u"imported subscription from: "_s + redactUrl(*link.url));
        if (shell) {
            shell->showProfiles();
            shell->showMessage(t().deepLink.importSuccess);
        }
        co_return;
    }
    const QString error = errorText(failure);
    logLine(u"import failed: "_s + error);
    if (shell)
        shell->showMessage(t().deepLink.importFailed(error));
}

} // namespace quorvane
