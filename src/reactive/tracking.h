#pragma once
// Dependency tracking shared by Signal and Effect: signals know which effects read them, effects
// know which signals they read, and both sides unlink themselves when destroyed.

#include <algorithm>
#include <vector>

namespace reactive {

class Effect;

namespace detail {

class SignalNode;

// The effect currently running, if any; reads of signals subscribe it.
inline Effect *&currentEffect()
{
    thread_local Effect *current = nullptr;
    return current;
}

class EffectNode {
public:
    virtual ~EffectNode() { unlinkAll(); }
    virtual void dependencyChanged() = 0;

protected:
    friend class SignalNode;
    void unlinkAll();
    std::vector<SignalNode *> _dependencies;
};

class SignalNode {
public:
    SignalNode() = default;
    SignalNode(const SignalNode &) = delete;
    SignalNode &operator=(const SignalNode &) = delete;
    ~SignalNode()
    {
        for (EffectNode *effect : _subscribers)
            std::erase(effect->_dependencies, this);
    }

    void subscribe(EffectNode *effect)
    {
        if (std::find(_subscribers.begin(), _subscribers.end(), effect) != _subscribers.end())
            return;
        _subscribers.push_back(effect);
        effect->_dependencies.push_back(this);
    }

    void unsubscribe(EffectNode *effect) { std::erase(_subscribers, effect); }

    bool isSubscribed(const EffectNode *effect) const
    {
        return std::find(_subscribers.begin(), _subscribers.end(), effect) != _subscribers.end();
    }

    void notify()
    {
        // Effects may subscribe, unsubscribe or be destroyed while others run, so walk a copy
        // and skip any that left in the meantime.
        const std::vector<EffectNode *> snapshot = _subscribers;
        for (EffectNode *effect : snapshot) {
            if (isSubscribed(effect))
                effect->dependencyChanged();
        }
    }

private:
    std::vector<EffectNode *> _subscribers;
};

inline void EffectNode::unlinkAll()
{
    for (SignalNode *signal : _dependencies)
        signal->unsubscribe(this);
    _dependencies.clear();
}

} // namespace detail
} // namespace reactive
