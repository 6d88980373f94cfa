// The message bar's queue in the dialog host: which message is on screen, for how long, and what
// waits behind it.
#include "presentation/dialog_host.h"
#include "support/event_loop.h"


#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class DialogHostMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.attach();
        connection = QObject::connect(&host, &DialogHost::messageChanged, [this] {
            if (host.messageShown())
                seen.append(host.messageText());
        });
    }
    void TearDown() override
    {
        QObject::disconnect(connection);
        host.detach();
    }
    bool waitHidden()
    {
        return test::spinUntil([this] { return !host.messageShown(); });
    }

    DialogHost &host = DialogHost::instance();
    QMetaObject::Connection connection;
    QStringList seen; // each message as it came on screen
};

} // namespace

TEST_F(DialogHostMessagesTest, QueuedMessagesFollowInOrderEachForItsOwnTime)
{
    host.showMessage(u"first"_s, {.duration = 20ms});
    host.showMessage(u"second"_s, {.duration = 60s, .queued = true});
    host.showMessage(u"third"_s, {.duration = 0ms, .queued = true});
    EXPECT_EQ(host.messageText(), u"first"_s);
    EXPECT_EQ(host.messageDuration(), 20ms);
    EXPECT_EQ(host.waitingMessages(), (QStringList {u"second"_s, u"third"_s}));

    ASSERT_TRUE(test::spinUntil([&] { return host.messageText() == u"second"_s; }));
    EXPECT_EQ(host.messageDuration(), 60s);
    EXPECT_EQ(host.waitingMessages(), QStringList {u"third"_s});
    // A queued message's duration of none is the default.
    host.showMessage(u"replacing"_s, {.duration = 10ms});
    host.showMessage(u"last"_s, {.duration = -5ms, .queued = true});
    ASSERT_TRUE(test::spinUntil([&] { return host.messageText() == u"last"_s; }));
    EXPECT_EQ(host.messageDuration(), MessageOptions::defaultDuration);
    EXPECT_EQ(MessageOptions::defaultDuration, 4000ms);
    // "third" was dropped by the message that replaced "second".
    EXPECT_EQ(seen, (QStringList {u"first"_s, u"second"_s, u"replacing"_s, u"last"_s}));
}

TEST_F(DialogHostMessagesTest, ANewMessageReplacesTheOneShownAndDropsThoseWaiting)
{
    host.showMessage(u"one"_s);
    EXPECT_EQ(host.messageDuration(), 4000ms);
    host.showMessage(u"two"_s, {.queued = true});
    host.showMessage(u"three"_s, {.duration = 30ms});
    EXPECT_EQ(host.messageText(), u"three"_s);
    EXPECT_TRUE(host.waitingMessages().isEmpty());
    EXPECT_EQ(host.messageDuration(), 30ms);
    ASSERT_TRUE(waitHidden());
    // The text stays while the bar fades out.
    EXPECT_EQ(host.messageText(), u"three"_s);
    EXPECT_EQ(seen, (QStringList {u"one"_s, u"three"_s}));

    // With nothing on screen a queued message shows at once.
    host.showMessage(u"four"_s, {.duration = 20ms, .queued = true});
    EXPECT_TRUE(host.messageShown());
    EXPECT_EQ(host.messageText(), u"four"_s);
    ASSERT_TRUE(waitHidden());
    EXPECT_EQ(seen.last(), u"four"_s);
}

TEST_F(DialogHostMessagesTest, WithoutTheDialogLayerNothingIsShownOrKept)
{
    host.showMessage(u"shown"_s);
    host.showMessage(u"waiting"_s, {.queued = true});
    host.detach(); // the layer goes: the bar with it
    EXPECT_FALSE(host.hasContext());
    EXPECT_FALSE(host.messageShown());
    EXPECT_TRUE(host.waitingMessages().isEmpty());
    host.showMessage(u"dropped"_s);
    EXPECT_FALSE(host.messageShown());

    host.attach();
    EXPECT_FALSE(host.messageShown());
    EXPECT_EQ(seen, QStringList {u"shown"_s});
}
