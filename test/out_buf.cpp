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
	const sys::Sink sink{1, scripted};
	const char *const args[2] = {"vandril", "--help"};
};

TEST_F(OutBufTest, ReplyThatFitsLeavesInOneWrite)
{
	EXPECT_FALSE(vandril::main(args, sink));
	ASSERT_EQ(accepted.size(), 1u);
	EXPECT_EQ(accepted[0],
		std::string{reply_head} + std::string{options::version} + std::string{help_tail});
}

// A version text longer than the buffer: the pieces go out in order, a full
// buffer at a time, and the last flush writes the rest.
TEST_F(OutBufTest, LongerVersionOverflowsInOrder)
{
	std::string version;
	for (int i = 0; version.size() < 2500; ++i)
		version += std::to_string(i) + ".";
	EXPECT_FALSE(vandril::main(args, sink, version));
	const std::string reply = std::string{reply_head} + version + std::string{help_tail};
	ASSERT_EQ(accepted.size(), 3u);
	EXPECT_EQ(accepted[0].size(), OutBuf::capacity);
	EXPECT_EQ(accepted[1].size(), OutBuf::capacity);
	EXPECT_EQ(accepted[0] + accepted[1] + accepted[2], reply);
}

TEST_F(OutBufTest, FailureWhileOverflowingStopsAtOnce)
{
	plan = {{OutBuf::capacity, 0}, {0, EPIPE}};
	const std::string version(3000, 'v');
	EXPECT_EQ(vandril::main(args, sink, version), Failure::WriteFailed);
	EXPECT_EQ(accepted.size(), 1u);
	EXPECT_TRUE(plan.empty());
}

TEST_F(OutBufTest, ExactlyFullBufferIsOneWrite)
{
	const std::string version(OutBuf::capacity - reply_head.size() - help_tail.size(), 'v');
	EXPECT_FALSE(vandril::main(args, sink, version));
	ASSERT_EQ(accepted.size(), 1u);
	EXPECT_EQ(accepted[0].size(), OutBuf::capacity);
}

}
}
