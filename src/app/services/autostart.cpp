#include "services/autostart.h"

#include "platform/core_host.h"

namespace quorvane::autostart {

namespace {

AutoStartSeam &seam()
{
    static AutoStartSeam current;
    return current;
}

std::unique_ptr<platform::LoginItemStore> openStore()
{
    return seam().store ? seam().store() : platform::createLoginItemStore();
}

QString currentProgramPath()
{
    return seam().programPath ? seam().programPath() : QString::fromStdString(platform::programPath());
}

} // namespace

void setSeam(AutoStartSeam replacement)
{
    seam() = std::move(replacement);
}

QString _buildCommand()
{
    return QString::fromStdString(openStore()->commandFor(currentProgramPath().toStdString(), "--autostart"));
}

QCoro::Task<> setAutoStart(bool enabled)
{
    auto store = openStore();
    if (enabled)
        store->write(store->commandFor(currentProgramPath().toStdString(), "--autostart"));
    else
        store->remove();
    co_return;
}

} // namespace quorvane::autostart
