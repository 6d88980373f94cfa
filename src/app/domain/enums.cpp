/*
 * Converts the enumerations to text and back. memberName holds the names; the other text forms
 * derive from it, and the lookups compare against it while walking the arrays of the header. A new
 * member therefore needs both a case in memberName and an entry in its array, or it has no text or
 * cannot be found by name.
 */
#include "domain/enums.h"

using namespace Qt::StringLiterals;

namespace quorvane {

QString memberName(Mode mode)
{
    switch (mode) {
    case Mode::rule: return u"rule"_s;
    case Mode::global: return u"global"_s;
    case Mode::direct: return u"direct"_s;
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return QString();
}

QString memberName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return u"debug"_s;
    case LogLevel::info: return u"info"_s;
    case LogLevel::warning: return u"warning"_s;
    case LogLevel::error: return u"error"_s;
    }
    return QString();
}

QString memberName(TunStack stack)
{
    switch (stack) {
    case TunStack::gvisor: return u"gvisor"_s;
    case TunStack::mixed: return u"mixed"_s;
    case TunStack::system: return u"system"_s;
    }
    return QString();
}

QString singboxName(Mode mode)
{
    QString name = memberName(mode);
    // Needs a name that is not empty, which holds for the three members: "rule" becomes "Rule".
    name[0] = name[0].toUpper();
    return name;
}

QString singboxName(LogLevel level)
{
    // logLevelFromName does not know "warn", so whoever reads this form back must translate it
    // first.
    return level == LogLevel::warning ? u"warn"_s : memberName(level);
}

QString singboxName(TunStack stack)
{
    return memberName(stack);
}

QString textForm(Mode mode)
{
    return u"Mode."_s + memberName(mode);
}
QString textForm(LogLevel level)
{
    return u"LogLevel."_s + memberName(level);
}
QString textForm(TunStack stack)
{
    return u"TunStack."_s + memberName(stack);
}

namespace {
template <typename Enum, std::size_t N>
std::optional<Enum> fromName(const std::array<Enum, N> &members, const QString &name)
{
    // Case counts: "Rule" finds nothing, while "rule" gives Mode::rule.
    for (Enum member : members) {
        if (memberName(member) == name)
            return member;
    }
    return std::nullopt;
}
} // namespace

std::optional<Mode> modeFromName(const QString &name)
{
    return fromName(allModes, name);
}
std::optional<LogLevel> logLevelFromName(const QString &name)
{
    return fromName(allLogLevels, name);
}
std::optional<TunStack> tunStackFromName(const QString &name)
{
    return fromName(allTunStacks, name);
}

} // namespace quorvane
