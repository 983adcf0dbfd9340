#include "expected.hpp"
#include "main.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandril {
namespace {

// A scripted descriptor: each write takes its outcome from the plan, or accepts
// everything once the plan runs out, and records what it accepted.
std::vector<sys::Written> plan;
std::vector<std::string> accepted;

sys::Written scripted(int, std::span<const char> bytes) noexcept
{
	sys::Written outcome{bytes.size(), 0};
	if (!plan.empty()) {
		outcome = plan.front();
		plan.erase(plan.begin());
	}
	if (outcome.error == 0)
		accepted.emplace_back(bytes.data(), std::min(outcome.count, bytes.size()));
	return outcome;
}

class OutBufTest : public testing::Test {
protected:
	void SetUp() override
	{
		plan.clear();
		accepted.clear();
	}
	OutBuf out{sys::Sink{1, scripted}};
};

TEST_F(OutBufTest, NothingLeavesBeforeTheFlush)
{
	const std::string_view pieces[] = {"vandril ", test::version, "\n"};
	EXPECT_TRUE(out.put_all(pieces).ok());
	EXPECT_TRUE(accepted.empty());
	EXPECT_TRUE(out.flush().ok());
	EXPECT_EQ(accepted, std::vector<std::string>{test::version_reply});
}

// Pieces longer than the buffer go out in order, a full buffer at a time, and
// the last flush writes the rest.
TEST_F(OutBufTest, OverflowWritesFullBuffersInOrder)
{
	std::string middle;
	for (int i = 0; middle.size() < 2500; ++i)
		middle += std::to_string(i) + ".";
	const std::string_view pieces[] = {"head ", middle, " tail\n"};
	EXPECT_TRUE(out.put_all(pieces).ok());
	EXPECT_TRUE(out.flush().ok());
	ASSERT_EQ(accepted.size(), 3u);
	EXPECT_EQ(accepted[0].size(), OutBuf::capacity);
	EXPECT_EQ(accepted[1].size(), OutBuf::capacity);
	EXPECT_EQ(accepted[0] + accepted[1] + accepted[2], "head " + middle + " tail\n");
}

TEST_F(OutBufTest, ExactlyFullBufferWaitsForTheFlush)
{
	const std::string full(OutBuf::capacity, 'v');
	EXPECT_TRUE(out.put(full).ok());
	EXPECT_TRUE(accepted.empty());
	EXPECT_TRUE(out.flush().ok());
	EXPECT_EQ(accepted, std::vector<std::string>{full});
}

TEST_F(OutBufTest, FailureWhileOverflowingStopsAtOnce)
{
	plan = {{OutBuf::capacity, 0}, {0, EPIPE}};
	const std::string long_piece(3000, 'v');
	const std::string_view pieces[] = {long_piece, "never placed"};
	const Outcome outcome = out.put_all(pieces);
	ASSERT_FALSE(outcome.ok());
	EXPECT_EQ(outcome.failure(), Failure::WriteFailed);
	EXPECT_EQ(accepted.size(), 1u);
	EXPECT_TRUE(plan.empty());
}

// Short and interrupted writes continue with exactly the bytes not yet taken;
// a write that takes nothing without an error is a failure, not a loop.
TEST_F(OutBufTest, ShortAndInterruptedWritesContinue)
{
	plan = {{3, 0}, {0, EINTR}, {4, 0}};
	EXPECT_TRUE(out.put(test::version_reply).ok());
	EXPECT_TRUE(out.flush().ok());
	EXPECT_EQ(accepted, (std::vector<std::string>{"van", "dril", " " + test::version + "\n"}));

	accepted.clear();
	plan = {{2, 0}, {0, 0}};
	EXPECT_TRUE(out.put("abcdef").ok());
	EXPECT_FALSE(out.flush().ok());
	EXPECT_EQ(accepted, (std::vector<std::string>{"ab", ""}));
}

}
}
