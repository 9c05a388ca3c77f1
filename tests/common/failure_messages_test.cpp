// The failure messages of a call: what Fail() and the other routines that
// stop a run print, kept in order for a caller that does not see the
// output, each once, up to the record's capacity.
#include "common/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

TEST(FailureMessages, KeepWhatWasPrintedInOrderOnceAndAreTakenOnce) {
    TakeFailureMessages();
    testing::internal::CaptureStdout();
    EXPECT_THROW(Fail("\n first refusal\n"), FatalError);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "\n first refusal\n");
    NoteFailureMessage("\n second\n");
    // The message a caught FatalError carries is the one Fail noted.
    NoteFailureMessage("first refusal");
    NoteFailureMessage("");
    EXPECT_EQ(TakeFailureMessages(), "\n first refusal\n\n second\n");
    EXPECT_EQ(TakeFailureMessages(), "");
}

TEST(FailureMessages, BeyondTheCapacityTheRestIsSaidToBeCut) {
    TakeFailureMessages();
    const std::string block(kFailureMessagesCapacity / 2 + 1, 'x');
    NoteFailureMessage(block);
    NoteFailureMessage(std::string(kFailureMessagesCapacity / 2 + 1, 'y'));
    NoteFailureMessage("\n later\n");
    const std::string taken = TakeFailureMessages();
    EXPECT_TRUE(taken.starts_with(block + "yyy")) << taken.substr(0, 80);
    EXPECT_EQ(taken.find("later"), std::string::npos);
    EXPECT_NE(taken.find("further messages cut"), std::string::npos);
    EXPECT_LT(taken.size(), kFailureMessagesCapacity + 200);
    EXPECT_EQ(TakeFailureMessages(), "");
}

} // namespace
} // namespace orv
