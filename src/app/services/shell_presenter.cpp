/*
 * Keeps one presenter pointer in a function-local static, null until a caller of the setter stores
 * one.
 */
#include "services/shell_presenter.h"

namespace quorvane {

namespace {

ShellPresenter *&presenterValue()
{
    static ShellPresenter *presenter = nullptr;
    return presenter;
}

} // namespace

void setShellPresenter(ShellPresenter *presenter)
{
    presenterValue() = presenter;
}

ShellPresenter *shellPresenter()
{
    return presenterValue();
}

} // namespace quorvane
