/*
 * Connects two messenger ends through one shared State that holds the poster and both handler
 * tables. send() hands over a task that looks up the other side's handler when it runs, not when
 * it is queued, and wraps the sender's reply so that the answer takes the same way back. The ends
 * and the tasks hold State weakly, so only the link owns it, apart from brief locks during a call.
 */
#include "engine/binary_messenger.h"

#include <map>

namespace quorvane::engine {

struct MessengerLink::State {
    Poster post;
    bool alive = true;
    std::map<std::string, BinaryMessageHandler> handlers[2]; // [0] app end, [1] plug-in end

    void deliver(std::function<void()> task)
    {
        if (post)
            post(std::move(task));
        else
            task();
    }
};

class MessengerLink::End : public BinaryMessenger {
public:
    End(std::weak_ptr<State> state, int side)
        : _state(std::move(state))
        , _side(side)
    { }

    void send(const std::string &channel, ByteBuffer message, BinaryReply reply) override
    {
        auto state = _state.lock();
        // The link is gone: the message is dropped and reply is never called.
        if (!state)
            return;
        std::weak_ptr<State> weak = state;
        const int target = 1 - _side;
        state->deliver([weak, target, channel, message = std::move(message), reply = std::move(reply)] {
            auto state = weak.lock();
            if (!state || !state->alive)
                return;
            // A reply travels back through the poster as well, at most once.
            auto answered = std::make_shared<bool>(false);
            // This function may be copied, and the shared flag makes all copies count as one
            // answer.
            BinaryReply back = [weak, answered, reply](const ByteBuffer &bytes) {
                if (*answered)
                    return;
                *answered = true;
                auto state = weak.lock();
                if (!state || !state->alive || !reply)
                    return;
                state->deliver([weak, reply, bytes] {
                    auto state = weak.lock();
                    if (state && state->alive)
                        reply(bytes);
                });
            };
            const auto it = state->handlers[target].find(channel);
            if (it == state->handlers[target].end()) {
                // Without a handler an empty answer goes back through the poster too, so the
                // sender still gets a reply.
                back({});
                return;
            }
            const BinaryMessageHandler handler = it->second; // may replace itself while it runs
            handler(message, std::move(back));
        });
    }

    void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) override
    {
        auto state = _state.lock();
        if (!state)
            return;
        if (handler)
            state->handlers[_side][channel] = std::move(handler);
        else
            state->handlers[_side].erase(channel);
    }

private:
    std::weak_ptr<State> _state;
    int _side;
};

MessengerLink::MessengerLink(Poster post)
    : _state(std::make_shared<State>())
{
    _state->post = std::move(post);
    _app = std::make_unique<End>(_state, 0);
    _plugin = std::make_unique<End>(_state, 1);
}

MessengerLink::~MessengerLink()
{
    // A handler may destroy the link while its task still holds a strong reference to State.
    // weak.lock() then succeeds, so this flag is what stops replies given afterwards.
    _state->alive = false;
}

BinaryMessenger &MessengerLink::appEnd()
{
    return *_app;
}

BinaryMessenger &MessengerLink::pluginEnd()
{
    return *_plugin;
}

} // namespace quorvane::engine
