// Line framing of the pipe's byte stream, including the cap on a line that never ends.
#include "core/ipc/line_buffer.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

std::vector<std::string> drain(LineBuffer &buffer)
{
    std::vector<std::string> out;
    while (auto item = buffer.next())
        out.push_back(item->kind == LineBuffer::Item::Kind::tooLong ? "<too long>" : item->bytes.toStdString());
    return out;
}

TEST(LineBufferTest, SplitsAtLineFeedsAndKeepsTheRest)
{
    LineBuffer buffer(1024);
    buffer.append("a\n\nbc\nd");
    EXPECT_EQ(drain(buffer), (std::vector<std::string> {"a", "bc"}));
    EXPECT_EQ(buffer.bufferedBytes(), 1);
    buffer.append("e");
    EXPECT_TRUE(drain(buffer).empty());
    buffer.append("f\ng\n");
    EXPECT_EQ(drain(buffer), (std::vector<std::string> {"def", "g"}));
    EXPECT_EQ(buffer.bufferedBytes(), 0);
}

TEST(LineBufferTest, AnOverlongLineIsDroppedOnceAndMemoryStaysBounded)
{
    LineBuffer buffer(100);
    std::vector<std::string> seen;
    qsizetype most = 0;
    for (int i = 0; i < 1000; ++i) { // 64 KB without a line feed
        buffer.append(QByteArray(64, 'x'));
        for (auto &line : drain(buffer))
            seen.push_back(line);
        most = std::max(most, buffer.bufferedBytes());
    }
    EXPECT_LE(most, 100 + 64);
    buffer.append("tail of the long line\nok\n");
    for (auto &line : drain(buffer))
        seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string> {"<too long>", "ok"}));

    // A complete line over the cap in one piece is dropped too; the next one counts.
    buffer.append(QByteArray(101, 'y') + "\nfine\n");
    EXPECT_EQ(drain(buffer), (std::vector<std::string> {"<too long>", "fine"}));
    buffer.append(QByteArray(100, 'z') + "\n"); // exactly at the cap
    EXPECT_EQ(drain(buffer).at(0).size(), 100u);
}

} // namespace
