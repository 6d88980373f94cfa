/*
 * Checks the export file name built from a date and time: 5 January 2026 at 03:04:09 must give
 * quorvane-20260105-030409.log, zero-padded, and 23:59:59 stays in 24-hour form.
 */
#include "presentation/about_view_model.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

TEST(AboutExportName, FullYearTwoDigitPartsAndTheTwentyFourHourClock)
{
    const std::pair<QDateTime, QString> cases[] = {
        {QDateTime(QDate(2026, 1, 5), QTime(3, 4, 9)), u"quorvane-20260105-030409.log"_s},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), u"quorvane-20261231-235959.log"_s},
    };
    for (const auto &[time, name] : cases)
        EXPECT_EQ(AboutViewModel::_exportFileName(time), name);
}
