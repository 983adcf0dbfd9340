#include "process.hpp"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <utility>

// The freestanding start-up, through a probe program that replaces the frame.
namespace vandril::test {
namespace {

Launch probe_launch(const std::vector<std::string> &args)
{
	Launch launch;
	launch.program = VANDRIL_START_PROBE;
	launch.args = {"start_probe"};
	launch.args.insert(launch.args.end(), args.begin(), args.end());
	return launch;
}

Result probe(const std::vector<std::string> &args)
{
	return run(probe_launch(args));
}

// The canary comes from the kernel's random bytes: it differs from run to run,
// and its lowest byte is zero, as glibc makes it.
TEST(Start, CanaryIsRandomPerProcess)
{
	std::set<std::uint64_t> seen;
	for (int i = 0; i < 5; ++i) {
		const Result result = probe({"canary"});
		ASSERT_TRUE(result.exited_with(0)) << result.describe();
		ASSERT_EQ(result.out.size(), sizeof(std::uint64_t));
		std::uint64_t canary = 0;
		std::memcpy(&canary, result.out.data(), sizeof canary);
		EXPECT_EQ(canary & 0xff, 0u);
		EXPECT_NE(canary, 0u);
		seen.insert(canary);
	}
	EXPECT_EQ(seen.size(), 5u);
}

TEST(Start, StackIsAlignedAsTheAbiRequires)
{
	const Result result = probe({"frame"});
	ASSERT_TRUE(result.exited_with(0)) << result.describe();
	EXPECT_EQ(result.out, std::string(1, '\0'));
}

// The compiler may leave addresses in tables, which the kernel doesn't relocate:
// the start-up does, before anything reads them, then makes them read-only.
TEST(Start, AddressTablesAreRelocatedThenReadOnly)
{
	for (const auto &[index, entry] : {std::pair{"0", "zero"}, {"1", "one"}, {"2", "two"}}) {
		const Result result = probe({"table", index});
		EXPECT_TRUE(result.exited_with(0)) << result.describe();
		EXPECT_EQ(result.out, entry);
	}
	const Result result = probe({"overwrite"});
	ASSERT_TRUE(WIFSIGNALED(result.wait_status)) << result.describe();
	EXPECT_EQ(WTERMSIG(result.wait_status), SIGSEGV);
}

// A copy that stays in its buffer returns; one that runs over the canary ends
// the process by signal at once, before the overwritten return address is used,
// whether or not SIGILL was ignored when it started.
TEST(Start, StackSmashingEndsTheProcess)
{
	EXPECT_TRUE(probe({"copy", "fits"}).exited_with(0));
	for (const bool ignored : {false, true}) {
		SCOPED_TRACE(ignored ? "SIGILL ignored" : "SIGILL default");
		Launch launch = probe_launch({"copy", std::string(64, 'x')});
		if (ignored)
			launch.ignored = {SIGILL};
		const Result result = run(launch);
		ASSERT_TRUE(WIFSIGNALED(result.wait_status)) << result.describe();
		EXPECT_EQ(WTERMSIG(result.wait_status), SIGILL);
		EXPECT_EQ(result.out, "");
	}
}

}
}
