/*
 * Keeps one registrar per plug-in name and ties the lifetime of the plug-ins added to it to that
 * registrar. Plug-ins reach the host through it: the plug-in end of the messenger, the view window
 * and the shared delegate list, where each registrar remembers the ids it added. Teardown runs
 * from shutdown() through the registrar to its plug-ins, while the host's link and delegates still
 * exist.
 */
#include "engine/engine_host.h"

#include <algorithm>

namespace quorvane::engine {

class EngineHost::Registrar : public PluginRegistrar {
public:
    Registrar(EngineHost &host)
        : _host(host)
    { }
    ~Registrar() override
    {
        // Plug-ins unregister their delegates in their destructors: the registrar must still be whole.
        while (!_plugins.empty())
            _plugins.pop_back();
        // Ids that plug-ins unregistered themselves are already off this list, so these are the
        // ones left behind.
        for (const int id : _delegateIds)
            _host._delegates.remove(id);
    }

    BinaryMessenger &messenger() override { return _host._link.pluginEnd(); }
    NativeWindow viewWindow() const override { return _host._viewWindow; }
    int registerTopLevelWindowProcDelegate(WindowProcDelegate delegate) override
    {
        const int id = _host._delegates.add(std::move(delegate));
        _delegateIds.push_back(id);
        return id;
    }
    void unregisterTopLevelWindowProcDelegate(int id) override
    {
        const auto it = std::find(_delegateIds.begin(), _delegateIds.end(), id);
        if (it == _delegateIds.end())
            return; // not ours
        _delegateIds.erase(it);
        _host._delegates.remove(id);
    }
    void addPlugin(std::unique_ptr<Plugin> plugin) override
    {
        if (plugin)
            _plugins.push_back(std::move(plugin));
    }

private:
    EngineHost &_host;
    std::vector<std::unique_ptr<Plugin>> _plugins;
    std::vector<int> _delegateIds;
};

EngineHost::EngineHost(MessengerLink::Poster post, NativeWindow viewWindow)
    : _link(std::move(post))
    , _viewWindow(viewWindow)
{ }

EngineHost::~EngineHost()
{
    shutdown();
}

PluginRegistrar &EngineHost::registrarForPlugin(const std::string &name)
{
    for (auto &[registered, registrar] : _registrars) {
        if (registered == name)
            return *registrar;
    }
    // Held by pointer, so references handed out earlier stay valid when the vector grows.
    _registrars.emplace_back(name, std::make_unique<Registrar>(*this));
    return *_registrars.back().second;
}

std::optional<WindowMessageResult> EngineHost::handleTopLevelWindowProc(
    NativeWindow window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return _delegates.offer(window, message, wParam, lParam);
}

void EngineHost::shutdown()
{
    // Each registrar leaves the list before it is destroyed, so a plug-in destructor that calls
    // back into the host finds a consistent list, and the loop also takes any registrar created
    // meanwhile.
    while (!_registrars.empty()) {
        auto registrar = std::move(_registrars.back().second);
        _registrars.pop_back();
        registrar.reset();
    }
}

} // namespace quorvane::engine
