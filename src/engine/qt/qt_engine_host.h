#pragma once
// The engine host on the Qt event loop: every channel message and every reply, in both directions,
// is delivered as a queued call on the thread that created the host.

#include "engine/engine_host.h"

namespace quorvane::engine {

// A poster that runs each function later on the current thread's Qt event loop.
MessengerLink::Poster qtEventLoopPoster();

class QtEngineHost : public EngineHost {
public:
    explicit QtEngineHost(NativeWindow viewWindow = nullptr);
};

} // namespace quorvane::engine
