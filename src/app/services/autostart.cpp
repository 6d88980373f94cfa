/*
 * Builds the launch command and passes it to a login item store, with store and program path both
 * taken through one replaceable seam. setAutoStart and _buildCommand have the store format the
 * same path and flag.
 */
#include "services/autostart.h"

#include "platform/core_host.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quorvane::autostart {

namespace {

AutoStartSeam &seam()
{
    // One instance for the process; openStore and currentProgramPath read it on each call, so
    // setSeam takes effect from the next one.
    static AutoStartSeam current;
    return current;
}

std::unique_ptr<platform::LoginItemStore> openStore()
{
    return seam().store ? seam().store() : platform::createLoginItemStore();
}

QString currentProgramPath()
{
    return _commandForProgram(
        seam().programPath ? seam().programPath() : QString::fromStdString(platform::programPath()));
}

} // namespace

QString _commandForProgram(const QString &programPath)
{
    const QFileInfo program(programPath);
    // /opt/lib/quorvane/quorvane gives /opt/bin/quorvane.
    const QString command = QDir::cleanPath(program.absolutePath() + u"/../../bin/"_s + program.fileName());
    const QString target = QFileInfo(command).canonicalFilePath();
    // canonicalFilePath is empty for a missing file and resolves links, so an unrelated program of
    // the same name in bin is not taken.
    if (!target.isEmpty() && target == program.canonicalFilePath() && command != program.absoluteFilePath())
        return command;
    return programPath;
}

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
