// Line framing of the pipe's byte stream, including the cap on a line that never ends.
#include "core/ipc/line_buffer.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Takes items until the buffer has no complete one left. An overlong line carries no text to
// compare, so it is shown by a marker, which lets a test check its place among the normal lines.
std::vector<std::string> drain(LineBuffer &buffer)
{
    std::vector<std::string> out;
    while (auto item = buffer.next())
        out.push_back(item->kind == LineBuffer::Item::Kind::tooLong ? "<too long>" : item->joined().toStdString());
    return out;
}

TEST(LineBufferTest, SplitsAtLineFeedsAndKeepsTheRest)
{
    LineBuffer buffer(1024);
    // The empty line yields no item, and d stays behind as the one buffered byte until a later
    // chunk ends its line.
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
        // Measured after draining. The bound allows the cap plus one chunk, since a chunk is taken
        // in whole before the line is found too long.
        most = std::max(most, buffer.bufferedBytes());
    }
    EXPECT_LE(most, 100 + 64);
    // The rest of the dropped line, up to its line feed, must be swallowed too; otherwise its tail
    // would come out as a line of its own.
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

TEST(LineBufferTest, LinesComeOutWholeWhereverTheChunksSplitThem)
{
    const QByteArray stream = "first\n" + QByteArray(300, 'a') + "\n\nthird line\n" + QByteArray(1000, 'b') + "\nlast";
    const std::vector<std::string> expected {"first", std::string(300, 'a'), "third line", std::string(1000, 'b')};
    // Chunk sizes below, at and above the merge size of 64 bytes.
    for (const qsizetype chunk : {1, 7, 63, 64, 65, 200, 5000}) {
        SCOPED_TRACE(chunk);
        // The second argument is the merge size that the chunk sizes above are chosen around.
        LineBuffer buffer(4096, 64);
        std::vector<std::string> seen;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            buffer.append(stream.mid(at, chunk));
            // Skips the read after chunks 0, 3, 6 and so on, so two chunks are then waiting at the
            // next read. At 5000 the whole stream is one chunk, and only the drain after the loop
            // reads it.
            if (at % (3 * chunk) == 0) // several chunks between reads, too
                continue;
            for (auto &line : drain(buffer))
                seen.push_back(line);
        }
        for (auto &line : drain(buffer))
            seen.push_back(line);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(buffer.bufferedBytes(), 4); // "last" waits for its line feed
    }
}

TEST(LineBufferTest, ALargeLineIsHandedOverAsTheChunksItCameInWithoutACopy)
{
    LineBuffer buffer(qsizetype(1) << 30);
    std::vector<QByteArray> chunks;
    for (int i = 0; i < 8; ++i)
        chunks.push_back(QByteArray(256 * 1024, char('a' + i)));
    // Appended before the buffer sees any chunk, because this may move the bytes, and the
    // addresses are compared below.
    chunks.back().append("\nnext");
    for (const QByteArray &chunk : chunks) {
        buffer.append(chunk);
        if (&chunk != &chunks.back()) {
            EXPECT_FALSE(buffer.next().has_value());
        }
    }
    const auto line = buffer.next();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->size, 8 * 256 * 1024);
    ASSERT_EQ(line->pieces.size(), chunks.size());
    // The vector keeps its own reference to each chunk, so equal addresses mean shared bytes, not
    // memory that was freed and reused.
    for (std::size_t i = 0; i < chunks.size(); ++i)
        EXPECT_EQ(line->pieces[i].chunk.constData(), chunks[i].constData()) << "chunk " << i << " was copied";
    const QByteArray joined = line->joined();
    EXPECT_EQ(joined.size(), line->size);
    EXPECT_EQ(joined.front(), 'a');
    // The last chunk also holds the line feed and "next"; ending in h shows that joining cuts them
    // off.
    EXPECT_EQ(joined.back(), 'h');
    EXPECT_EQ(buffer.bufferedBytes(), 4);
}

} // namespace
