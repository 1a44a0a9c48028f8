/*
 * Checks the two test notifiers: UnattendedNotifier answers with the given default or no, and
 * RecordingNotifier logs each text and takes answers from its queue.
 */
#include "common/seams/Notifier.h"

#include <gtest/gtest.h>

using namespace zendrik;

TEST(Notifier, UnattendedAnswersWithTheChoiceThatChangesNothing)
{
    UnattendedNotifier n;
    EXPECT_EQ(n.ask("删除?", MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No), MsgAnswer::No);
    EXPECT_FALSE(n.confirm("覆盖?"));
    EXPECT_FALSE(n.confirm("覆盖?", MsgIcon::Warning, MsgButtons::YesNo));
}

TEST(Notifier, RecordingKeepsTextsAndAnswersFromItsQueue)
{
    RecordingNotifier n;
    n.answers = {MsgAnswer::Yes};
    EXPECT_TRUE(n.confirm("a", MsgIcon::Question, MsgButtons::YesNo));
    // The queue is now empty, so the answer falls back to the safe one, false.
    EXPECT_FALSE(n.confirm("b"));
    n.answerSafe = false;
    // With answerSafe off, an empty queue confirms.
    EXPECT_TRUE(n.confirm("c"));
    n.error("d");
    EXPECT_EQ(n.texts(), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(n.entries.back().icon, MsgIcon::Error);
}
