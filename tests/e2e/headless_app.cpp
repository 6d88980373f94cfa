/*
 * Plays one process start for the end-to-end tests. The constructor installs fresh instances as
 * the global ones and swaps the window step for a recorder; start and exitLikeTray then block on
 * the app's coroutines through await.
 */
#include "e2e/headless_app.h"

#include "app_main.h"
#include "services/app_config.h"
#include "support/event_loop.h"
#include "utils/log_file.h"

using namespace Qt::StringLiterals;

namespace quorvane::test {

namespace {

QCoro::Task<> recordWindow(std::optional<bool> *hidden, bool hide)
{
    *hidden = hide;
    co_return;
}

} // namespace

HeadlessApp::HeadlessApp()
    : _core(std::make_unique<LibCore>())
    , _coreConfig(std::make_unique<CoreConfig>())
    , _reload(std::make_unique<CoreReload>())
{
    LibCore::useInstance(_core.get());
    CoreConfig::useInstance(_coreConfig.get());
    CoreReload::useInstance(_reload.get());
    // A new process starts with these unset.
    appConfig().appReady.set(false);
    appConfig().initError.set(std::nullopt);
    AppShellSeams seams;
    seams.prepareWindow = [this](bool hidden) { return recordWindow(&_windowHidden, hidden); };
    setAppShellSeams(std::move(seams));
}

HeadlessApp::~HeadlessApp()
{
    // The recorder captures this, and the instances are freed right after this body, so nothing
    // global may still refer to them.
    setAppShellSeams({});
    CoreReload::useInstance(nullptr);
    CoreConfig::useInstance(nullptr);
    LibCore::useInstance(nullptr);
}

void HeadlessApp::start(const QStringList &arguments)
{
    await(quorvaneAppMain(arguments));
}

void HeadlessApp::exitLikeTray()
{
    flushAppConfig();
    await(_core->dispose());
    // The log closes last, so lines written during disposal can still reach it.
    if (const auto writer = LogFileWriter::global())
        await(writer->close());
}

} // namespace quorvane::test
