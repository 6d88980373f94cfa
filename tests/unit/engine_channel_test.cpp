/*
 * Exercises method channels over a messenger link with an app end and a plugin end, then the host
 * that owns plugins and offers window messages to their delegates. A call travels as bytes to the
 * handler set on the channel of the same name at the other end, and its answer comes back the same
 * way to the reply handler. A link built without a poster delivers within the call itself, which
 * the invoke helper relies on; with ManualQueue nothing moves until runAll. The later tests fix
 * what happens at the edges: missing or throwing handlers, malformed bytes, and a link or host
 * destroyed before its channels.
 */
#include "engine/engine_host.h"
#include "engine/method_channel.h"

#include <gtest/gtest.h>

#include <deque>

using namespace quorvane::engine;

namespace {

// A poster that queues; the test decides when deliveries happen.
struct ManualQueue {
    // Shared with every poster handed out, so deliveries already posted stay in the queue and can
    // still be run after the link that posted them is gone.
    std::shared_ptr<std::deque<std::function<void()>>> tasks = std::make_shared<std::deque<std::function<void()>>>();
    MessengerLink::Poster poster()
    {
        return [tasks = tasks](std::function<void()> task) { tasks->push_back(std::move(task)); };
    }
    // Also runs what the tasks themselves post, so a call and the reply it causes are both counted
    // in one run. Returns how many tasks ran.
    int runAll()
    {
        int ran = 0;
        while (!tasks->empty()) {
            // Taken off the queue before it runs, so a task that posts more, or runs the queue
            // again, finds only the tasks behind it.
            auto task = std::move(tasks->front());
            tasks->pop_front();
            task();
            ++ran;
        }
        return ran;
    }
};

// An error type that does not derive from std::exception.
struct NotAStandardException {
    std::string message;
};

// Records the calls a handler receives. The handler from answering() keeps a pointer to this
// object, so the object must live for as long as calls can still be delivered to it.
struct Calls {
    std::vector<MethodCall> received;
    MethodCallHandler answering(std::function<void(MethodResult &)> answer)
    {
        return [this, answer](const MethodCall &call, std::unique_ptr<MethodResult> result) {
            // Recorded before the answer is given, so the call is on record whatever the answer
            // does. With an empty answer function the result is destroyed unanswered.
            received.push_back(call);
            if (answer)
                answer(*result);
        };
    }
};

// Returns the reply if it came before invokeMethod returned, otherwise nullopt, so it suits links
// that deliver at once and not a ManualQueue. The reply is written through a shared pointer
// because a late one would otherwise land in a local variable that no longer exists.
std::optional<MethodReply> invoke(MethodChannel &channel, const std::string &method, const EncodableValue &args = {})
{
    auto reply = std::make_shared<std::optional<MethodReply>>();
    channel.invokeMethod(method, args, [reply](const MethodReply &r) { *reply = r; });
    return *reply;
}

} // namespace

TEST(MethodChannel, CallsTravelBothWaysAsQueuedMessages)
{
    ManualQueue queue;
    MessengerLink link(queue.poster());
    MethodChannel app(link.appEnd(), "desktop_tray");
    MethodChannel plugin(link.pluginEnd(), "desktop_tray");
    Calls pluginCalls, appCalls;
    plugin.setMethodCallHandler(pluginCalls.answering([](MethodResult &r) { r.success(EncodableList {1, "x"}); }));
    app.setMethodCallHandler(appCalls.answering([](MethodResult &r) { r.success(); }));

    std::optional<MethodReply> reply;
    app.invokeMethod("setIcon", EncodableMap {{"iconPath", "a.png"}}, [&](const MethodReply &r) { reply = r; });
    plugin.invokeMethod("onTrayIconMouseDown");
    EXPECT_TRUE(pluginCalls.received.empty()); // nothing runs before the loop does
    EXPECT_TRUE(appCalls.received.empty());
    // A lower bound, because the event was sent without a reply handler and the test leaves open
    // whether a reply to it is queued too.
    EXPECT_GE(queue.runAll(), 3); // call, its reply, the event

    ASSERT_EQ(pluginCalls.received.size(), 1u);
    EXPECT_EQ(pluginCalls.received[0].method, "setIcon");
    EXPECT_EQ(pluginCalls.received[0].arguments, EncodableValue(EncodableMap {{"iconPath", "a.png"}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, MethodReply::Kind::success);
    EXPECT_EQ(reply->result, EncodableValue(EncodableList {1, "x"}));
    ASSERT_EQ(appCalls.received.size(), 1u);
    EXPECT_EQ(appCalls.received[0].method, "onTrayIconMouseDown");
}

TEST(MethodChannel, EveryCallGetsExactlyOneAnswer)
{
    // No poster: each call is delivered and answered before invokeMethod returns, so the replies
    // below can be read directly from invoke.
    MessengerLink link;
    MethodChannel app(link.appEnd(), "c");
    MethodChannel plugin(link.pluginEnd(), "c");

    // No handler yet, then a handler, then removed again.
    EXPECT_EQ(invoke(app, "a")->kind, MethodReply::Kind::notImplemented);
    std::unique_ptr<MethodResult> kept;
    plugin.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method == "twice") {
            // The first answer counts. The success after it must not reach the caller, who sees
            // the error with code FIRST.
            result->error("FIRST", "first");
            result->success(true);
        } else if (call.method == "drop") {
            // dropped without an answer
        } else if (call.method == "throw") {
            // Unwinding destroys the result unanswered, just as in the "drop" case, so the caller
            // gets the same NO_REPLY error instead of the exception.
            throw std::runtime_error("boom");
        } else if (call.method == "throwOther") {
            throw NotAStandardException {"bad argument"}; // like the tray's ArgumentError
        } else if (call.method == "later") {
            // Moving the result out keeps it alive past the handler's return. The call therefore
            // stays open, without a NO_REPLY, until success(42) is called on it below.
            kept = std::move(result);
        } else {
            result->notImplemented();
        }
    });
    const auto twice = invoke(app, "twice");
    EXPECT_EQ(twice->kind, MethodReply::Kind::error);
    EXPECT_EQ(twice->errorCode, "FIRST");
    EXPECT_EQ(invoke(app, "drop")->errorCode, "NO_REPLY");
    EXPECT_EQ(invoke(app, "throw")->errorCode, "NO_REPLY");
    EXPECT_EQ(invoke(app, "throwOther")->errorCode, "NO_REPLY");
    // A reply handler that throws stops in the channel as well.
    EXPECT_NO_THROW(app.invokeMethod("other", {}, [](const MethodReply &) { throw NotAStandardException {"x"}; }));
    // The channel still works after a reply handler has thrown.
    EXPECT_EQ(invoke(app, "other")->kind, MethodReply::Kind::notImplemented);

    std::optional<MethodReply> late;
    app.invokeMethod("later", {}, [&](const MethodReply &r) { late = r; });
    EXPECT_FALSE(late);
    kept->success(42);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->result, EncodableValue(42));

    // An empty handler unregisters the previous one, which puts the channel back in the state it
    // had before the first handler was set.
    plugin.setMethodCallHandler({});
    EXPECT_EQ(invoke(app, "a")->kind, MethodReply::Kind::notImplemented);
}

TEST(MethodChannel, MalformedBytesBecomeErrors)
{
    MessengerLink link;
    MethodChannel plugin(link.pluginEnd(), "c");
    MethodChannel app(link.appEnd(), "c");
    bool handlerRan = false;
    plugin.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> r) {
        handlerRan = true;
        r->success();
    });
    ByteBuffer answer;
    // Sent past the method channel as raw bytes: a list tag where the method name should be a
    // string. The plugin's channel has to answer by itself, because without a decoded call there
    // is nothing to pass to the handler.
    link.appEnd().send("c", ByteBuffer {0x07, 0x09}, [&](const ByteBuffer &reply) { answer = reply; });
    EXPECT_FALSE(handlerRan);
    EXPECT_EQ(decodeEnvelope(answer).errorCode, "MALFORMED_CALL");

    // The opposite direction: the call is fine but the answer is no valid envelope, so the calling
    // channel turns it into an error reply instead of throwing.
    link.pluginEnd().setMessageHandler("raw", [](const ByteBuffer &, BinaryReply reply) { reply({0x09}); });
    MethodChannel raw(link.appEnd(), "raw");
    EXPECT_EQ(invoke(raw, "x")->errorCode, "MALFORMED_REPLY");
}

TEST(MethodChannel, DeliveriesPendingWhenTheLinkGoesAreDropped)
{
    ManualQueue queue;
    Calls calls;
    bool replied = false;
    {
        // The link and both channels end with this block while the call is still queued. The
        // queue, the recorded calls and the flag are declared outside, so that runAll can run the
        // leftover delivery and show that it does nothing.
        MessengerLink link(queue.poster());
        MethodChannel plugin(link.pluginEnd(), "c");
        MethodChannel app(link.appEnd(), "c");
        plugin.setMethodCallHandler(calls.answering([](MethodResult &r) { r.success(); }));
        app.invokeMethod("a", {}, [&](const MethodReply &) { replied = true; });
    }
    queue.runAll();
    EXPECT_TRUE(calls.received.empty());
    EXPECT_FALSE(replied);
}

// The tray client keeps its channel for the whole process while the runner tears the host down
// with the window: every use of a channel after that must stay away from the freed messenger
// (AddressSanitizer reports it otherwise).
TEST(MethodChannel, OutlivesItsHostSafely)
{
    // Held by pointer so that the test can destroy the host first and the channels after it, the
    // reverse of the usual scope order.
    auto host = std::make_unique<EngineHost>();
    auto app = std::make_unique<MethodChannel>(host->appMessenger(), "desktop_tray");
    MethodChannel plugin(host->registrarForPlugin("P").messenger(), "desktop_tray");
    plugin.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> result) { result->success(1); });
    EXPECT_TRUE(app->isOpen());
    EXPECT_EQ(invoke(*app, "setIcon")->result, EncodableValue(1));

    host.reset();
    EXPECT_FALSE(app->isOpen());
    EXPECT_FALSE(plugin.isOpen());
    const std::optional<MethodReply> late = invoke(*app, "setContextMenu");
    ASSERT_TRUE(late); // answered at once, never left waiting
    EXPECT_EQ(late->kind, MethodReply::Kind::error);
    EXPECT_EQ(late->errorCode, "CHANNEL_CLOSED");
    app->invokeMethod("popUpContextMenu"); // without a reply handler: dropped
    app->setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult>) {});
    app->setMethodCallHandler({});
    plugin.invokeMethod("onTrayIconMouseDown");
    app.reset(); // destroying the channel late is fine as well
}

namespace {

// Logs each window message it sees and its own destruction. It answers message 99 with 7 and
// passes on the others. The log and the registrar are references, so both must outlive the plugin.
struct TrackedPlugin : Plugin {
    TrackedPlugin(std::vector<std::string> &log, std::string name, PluginRegistrar &registrar)
        : log(log)
        , name(std::move(name))
        , registrar(registrar)
    {
        delegateId
            = registrar.registerTopLevelWindowProcDelegate([this](NativeWindow, std::uint32_t message, std::uintptr_t,
                                                               std::intptr_t) -> std::optional<WindowMessageResult> {
                  // The members need this-> here: in the constructor the plain names mean its
                  // parameters, which the lambda does not capture, and the name parameter has
                  // already been moved from.
                  this->log.push_back(this->name + " saw " + std::to_string(message));
                  if (message == 99)
                      return 7;
                  return std::nullopt;
              });
    }
    ~TrackedPlugin() override
    {
        // The delegate points at this object, so it has to be unregistered before the members it
        // reads are gone. The registrar must therefore still accept this call while it is
        // destroying its own plugins.
        registrar.unregisterTopLevelWindowProcDelegate(delegateId);
        log.push_back(name + " destroyed");
    }
    std::vector<std::string> &log;
    std::string name;
    PluginRegistrar &registrar;
    int delegateId = -1;
};

} // namespace

TEST(EngineHost, RegistrarsOwnTheirPluginsAndDelegates)
{
    // Declared before the host so that it is destroyed after it: the plugins write to the log from
    // their destructors.
    std::vector<std::string> log;
    EngineHost host;
    PluginRegistrar &first = host.registrarForPlugin("First");
    EXPECT_EQ(&host.registrarForPlugin("First"), &first);
    PluginRegistrar &second = host.registrarForPlugin("Second");
    EXPECT_NE(&second, &first);
    EXPECT_EQ(PluginRegistrar::fromHandle(first.handle()), &first);

    first.addPlugin(std::make_unique<TrackedPlugin>(log, "a", first));
    second.addPlugin(std::make_unique<TrackedPlugin>(log, "b", second));
    EXPECT_TRUE(host.hasWindowProcDelegates());

    // Offered in registration order; the first delegate that answers wins.
    EXPECT_FALSE(host.handleTopLevelWindowProc(nullptr, 5, 0, 0));
    EXPECT_EQ(host.handleTopLevelWindowProc(nullptr, 99, 0, 0), 7);
    EXPECT_EQ(log, (std::vector<std::string> {"a saw 5", "b saw 5", "a saw 99"}));

    // A registrar ignores ids it did not hand out.
    second.unregisterTopLevelWindowProcDelegate(1);
    log.clear();
    host.handleTopLevelWindowProc(nullptr, 5, 0, 0);
    // Both delegates saw the message, so the foreign id removed neither of them.
    EXPECT_EQ(log.size(), 2u);

    log.clear();
    host.shutdown();
    // Plugins go in the reverse order of their registrars' creation, and their delegates go with
    // them, so 99 is no longer answered.
    EXPECT_EQ(log, (std::vector<std::string> {"b destroyed", "a destroyed"}));
    EXPECT_FALSE(host.hasWindowProcDelegates());
    EXPECT_FALSE(host.handleTopLevelWindowProc(nullptr, 99, 0, 0));
}

TEST(WindowMessageDelegates, ADelegateRemovedDuringAnOfferIsNotCalled)
{
    WindowMessageDelegates delegates;
    std::vector<int> called;
    int second = -1;
    // Captures second by reference, because its id is only assigned after this delegate is added.
    // By the time of the offer it holds the real id.
    const int first = delegates.add([&](NativeWindow, std::uint32_t, std::uintptr_t, std::intptr_t) {
        called.push_back(1);
        delegates.remove(second);
        return std::optional<WindowMessageResult>();
    });
    second = delegates.add([&](NativeWindow, std::uint32_t, std::uintptr_t, std::intptr_t) {
        called.push_back(2);
        return std::optional<WindowMessageResult>(1);
    });
    EXPECT_NE(first, second);
    EXPECT_NE(first, -1);
    // Had the second delegate still been called, its answer of 1 would have come back here.
    EXPECT_FALSE(delegates.offer(nullptr, 1, 0, 0));
    EXPECT_EQ(called, std::vector<int> {1});
}

TEST(WindowMessageDelegates, ADelegateThatThrowsLetsTheMessagePass)
{
    WindowMessageDelegates delegates;
    // Message 1 throws a type that a catch of std::exception misses, message 2 a standard one.
    // Either way the offer must go on to the next delegate, which answers 10 and 20.
    delegates.add(
        [](NativeWindow, std::uint32_t message, std::uintptr_t, std::intptr_t) -> std::optional<WindowMessageResult> {
            if (message == 1)
                throw NotAStandardException {"bad"};
            throw std::runtime_error("boom");
        });
    delegates.add([](NativeWindow, std::uint32_t message, std::uintptr_t, std::intptr_t) {
        return std::optional<WindowMessageResult>(message * 10);
    });
    for (const std::uint32_t message : {1u, 2u}) {
        std::optional<WindowMessageResult> result;
        EXPECT_NO_THROW(result = delegates.offer(nullptr, message, 0, 0));
        EXPECT_EQ(result, std::optional<WindowMessageResult>(message * 10));
    }
}
