/*
 * Stores the home directory and product version in function-local statics, which the getters read
 * back. The version stays empty until init or initFrom runs, and userAgent is built from it on
 * each call, so that must come first.
 */
#include "utils/constants.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {
QString &homeDirValue()
{
    static QString value;
    return value;
}
QString &appVersionValue()
{
    static QString value;
    return value;
}
} // namespace

QString Constants::homeDir()
{
    Q_ASSERT_X(hasHomeDir(), "Constants::homeDir", "the home directory is read before it was set");
    return homeDirValue();
}

void Constants::setHomeDir(const QString &path)
{
    homeDirValue() = path;
}
bool Constants::hasHomeDir()
{
    return !homeDirValue().isEmpty();
}

QString Defaults::appVersion()
{
    return appVersionValue();
}
QString Defaults::userAgent()
{
    return u"quorvane/"_s + appVersion() + u" clash-meta"_s;
}

void Defaults::init()
{
    initFrom(QStringLiteral(QUORVANE_PRODUCT_VERSION));
}

void Defaults::initFrom(const QString &productVersion)
{
    // "1.3.2+45" has its plus at index 5 and is stored as "1.3.2"; without a plus the text is kept
    // whole.
    const qsizetype plus = productVersion.indexOf(u'+');
    appVersionValue() = plus < 0 ? productVersion : productVersion.left(plus);
}

} // namespace quorvane
