#pragma once
// The project's web addresses as the build set them (CMake cache variables): the web site, the
// source repository and the core's source repository. The release download page belongs to the
// release feed (update_checker.h).

#include <QUrl>

namespace quorvane::projectLinks {

QUrl website();
QUrl sourceRepository();
QUrl coreSourceRepository();

} // namespace quorvane::projectLinks
