// How the process ends, seen from outside: tavlin_exit_child (exit_child.cpp)
// runs as a child process and reports to an ingest of this test.

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/loopback_ingest.h"

namespace tavlin::app {
namespace {

using nlohmann::json;
using testing::LoopbackIngest;
using testing::ProgramBesideThisOne;
using testing::RunChild;

// The path is worked out once, on first use, and the reference stays valid for the later tests.
const std::string& Child() {
  static const std::string path = ProgramBesideThisOne("tavlin_exit_child");
  return path;
}

// The session's updates, checked to belong to one session.
std::vector<json> SessionUpdates(const LoopbackIngest& ingest) {
  // With no updates the loop does not run, so front is not called on an empty list; callers check
  // the size themselves.
  std::vector<json> sessions = ingest.Payloads("session");
  for (const json& update : sessions) EXPECT_EQ(update.at("sid"), sessions.front().at("sid"));
  return sessions;
}

TEST(ProcessEndTest, TheOrderlyExitEndsTheSessionAndGivesCodeZeroWithWorkInFlight) {
  LoopbackIngest ingest;
  const testing::ChildEnd end = RunChild(Child(), {"exit", ingest.Dsn()});
  EXPECT_FALSE(end.timed_out);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);

  for (const auto& envelope : ingest.Envelopes()) EXPECT_EQ(envelope.error, "");
  const std::vector<json> sessions = SessionUpdates(ingest);
  // At least two, the opening update and the closing one; more may come between, so the checks
  // look only at the first and the last.
  ASSERT_GE(sessions.size(), 2u);
  EXPECT_EQ(sessions.front().at("init"), true);
  EXPECT_EQ(sessions.back().at("status"), "exited");
  // The child also sends info messages from the same pool tasks, up to 50 from each; they must not
  // raise the count.
  EXPECT_EQ(sessions.back().at("errors"), 4);  // the four pool failures
  EXPECT_FALSE(ingest.Payloads("event").empty());
}

TEST(ProcessEndTest, AnIngestThatNeverAnswersDoesNotHoldTheExit) {
  // The child listens on its own silent port, so no ingest is needed here. Ending before the time
  // limit is what shows that the flush gave up.
  const testing::ChildEnd end = RunChild(Child(), {"exit-silent"});
  EXPECT_FALSE(end.timed_out);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
}

TEST(ProcessEndTest, AFailureNoCodeHandledIsReportedAndTheSessionCrashes) {
  LoopbackIngest ingest;
  const testing::ChildEnd end = RunChild(Child(), {"terminate", ingest.Dsn()});
  EXPECT_FALSE(end.timed_out);
  EXPECT_FALSE(end.exited);  // aborted

  const std::vector<json> events = ingest.Payloads("event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("level"), "fatal");
  const json& values = events[0].at("exception").at("values");
  // The nested cause comes first and the outer exception last, so the unhandled mark is looked for
  // on the second.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].at("type"), "tavlin::SocketError");
  EXPECT_EQ(values[1].at("type"), "tavlin::InvalidOperationError");
  EXPECT_EQ(values[1].at("value"), "The mouse hook thread could not start.");
  EXPECT_EQ(values[1].at("mechanism").at("handled"), false);
  const std::vector<json> sessions = SessionUpdates(ingest);
  ASSERT_GE(sessions.size(), 2u);
  EXPECT_EQ(sessions.back().at("status"), "crashed");
  // Two linked exceptions make one event and count as one error.
  EXPECT_EQ(sessions.back().at("errors"), 1);
}

}  // namespace
}  // namespace tavlin::app
