// The two command-line flags are whole, case-sensitive arguments.
#include "app_main.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

// Arguments are compared as a whole, so a value, a suffix, other case or surrounding blanks make a
// different argument.
TEST(StartupFlagsTest, WholeCaseSensitiveArguments)
{
    struct Case {
        QStringList arguments;
        bool autoStart;
        bool enableAutostart;
    };
    // Flags may stand in any order with foreign arguments between them. Flag text inside a deep
    // link does not count, so a link cannot switch autostart on.
    const Case cases[] = {
        {{}, false, false},
        {{u"--autostart"_s}, true, false},
        {{u"--enable-autostart"_s}, false, true},
        {{u"--enable-autostart"_s, u"x"_s, u"--autostart"_s}, true, true},
        {{u"--autostart=1"_s, u"--enable-autostart-now"_s}, false, false},
        {{u"--AutoStart"_s, u"--ENABLE-AUTOSTART"_s}, false, false},
        {{u"-autostart"_s, u" --autostart"_s, u"--autostart "_s}, false, false},
        {{u"clash://install-config?url=--autostart"_s}, false, false},
    };
    // The joined arguments name the failing case.
    for (const Case &c : cases) {
        const StartupFlags flags = parseStartupFlags(c.arguments);
        EXPECT_EQ(flags.autoStartFromArgs, c.autoStart) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(flags.enableAutostartRequested, c.enableAutostart) << c.arguments.join(u' ').toStdString();
    }
}
