/*
 * Builds the project's addresses from string macros, which must be literals because QStringLiteral
 * makes its data at compile time.
 */
#include "utils/project_links.h"

namespace quorvane::projectLinks {

QUrl website()
{
    return QUrl(QStringLiteral(QUORVANE_WEBSITE_URL));
}

QUrl sourceRepository()
{
    return QUrl(QStringLiteral(QUORVANE_SOURCE_URL));
}

QUrl coreSourceRepository()
{
    return QUrl(QStringLiteral(QUORVANE_CORE_SOURCE_URL));
}

} // namespace quorvane::projectLinks
