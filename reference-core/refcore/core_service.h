#pragma once
// The core's methods and state machine: "created" at start; core.startWithContent goes
// "starting" -> "running" (or back to the previous state with an error, the previous
// configuration still running); core.stop goes "stopping" -> "initialized". Every change is sent
// as "event.stateUpdate"; statistics go out once a second while running. "core.convert" is
// answered from worker threads, every other method on the thread that serves the pipe.

#include "refcore/checked_answers.h"
#include "refcore/json.h"
#include "refcore/rpc_server.h"
#include "refcore/runtime.h"
#include "refcore/system_proxy.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <string>

namespace quorvane::refcore {

struct CoreOptions {
    QString homeDir;
    QUrl testUrl; // overrides every delay-test URL when set
};

class CoreService : public QObject {
    Q_OBJECT
public:
    explicit CoreService(CoreOptions options, QObject *parent = nullptr);
    ~CoreService() override;

    // Serves the pipe at `path`; false with `error` when it cannot.
    bool start(const QString &path, std::string &error);
    // Stops the running configuration (restoring the desktop) and closes the endpoint.
    void shutdown();

    const std::string &state() const { return _state; }

    // Dispatch of one request (public for tests that drive the service without a pipe).
    void handle(const RpcRequest &request, ReplyPtr reply);

private:
    void setState(const std::string &state);
    void emitEvent(const std::string &method, const Json &params);
    void startWithContent(const Json &params, ReplyPtr reply);
    void convert(const Json &params, ReplyPtr reply);
    std::string checkContent(const Json &params);
    void stop();
    void applySystemProxy(const Runtime *previous);
    void testDelay(const Json &params, ReplyPtr reply);
    void testGroupDelay(const Json &params, ReplyPtr reply);
    void sendTraffic();

    CoreOptions _options;
    std::unique_ptr<RpcServer> _server;
    std::unique_ptr<Runtime> _runtime;
    SystemProxy _systemProxy;
    std::string _state = "created";
    std::string _mode = "Rule";
    QTimer _trafficTimer;
    // Conversions run here, so a large one leaves the pipe's other requests answered meanwhile.
    QThreadPool _convertPool;
    // Touched only on this thread: answers are remembered where they are sent.
    CheckedAnswers _checkedAnswers;
};

} // namespace quorvane::refcore
