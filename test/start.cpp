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

// No frame between _start and the probe's realigns the stack, start-up's
// included: so the probe's frame is aligned as the ABI requires only if _start
// aligned the stack at its call.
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

// The probe is built with the library's own checks of its preconditions: an
// index out of range ends the process as a smashed stack does, by the trap,
// before the byte is read.
TEST(Start, BrokenLibraryPreconditionEndsTheProcess)
{
	const Result fits = probe({"index", "2"});
	EXPECT_TRUE(fits.exited_with(0)) << fits.describe();
	EXPECT_EQ(fits.out, "c");
	for (const bool ignored : {false, true}) {
		SCOPED_TRACE(ignored ? "SIGILL ignored" : "SIGILL default");
		Launch launch = probe_launch({"index", "3"});
		if (ignored)
			launch.ignored = {SIGILL};
		const Result result = run(launch);
		ASSERT_TRUE(WIFSIGNALED(result.wait_status)) << result.describe();
		EXPECT_EQ(WTERMSIG(result.wait_status), SIGILL);
		EXPECT_EQ(result.out, "");
	}
}

// The memory functions that the compiler may call, against the C library's on
// the same bytes: overlaps in both directions, lengths 0, 1 and odd, and the
// sign of a comparison, whose bytes count as unsigned.
TEST(Start, MemoryFunctionsMatchTheCLibrary)
{
	std::string alphabet;
	for (char c = 'a'; c <= 'z'; ++c)
		alphabet += c;
	const std::string dots(alphabet.size(), '.');
	struct Case {
		const char *function;
		std::size_t a, b, n;
	};
	for (const Case &c : {Case{"memmove", 2, 0, 7}, Case{"memmove", 0, 2, 7},
		     Case{"memmove", 1, 0, 25}, Case{"memmove", 0, 1, 25}, Case{"memmove", 5, 5, 3},
		     Case{"memmove", 3, 9, 0}, Case{"memmove", 9, 3, 1}, Case{"memcpy", 0, 25, 1},
		     Case{"memcpy", 4, 13, 13}, Case{"memcpy", 7, 0, 0}, Case{"memset", 3, 5, 0xab},
		     Case{"memset", 0, 1, 0x1ff}, Case{"memset", 25, 1, 0x7a},
		     Case{"memset", 10, 0, 0x41}, Case{"memset", 0, 26, 0}}) {
		SCOPED_TRACE(std::string{c.function} + " " + std::to_string(c.a) + " " +
			std::to_string(c.b) + " " + std::to_string(c.n));
		std::string expected = std::string{c.function} == "memmove" ? alphabet : dots;
		if (std::string{c.function} == "memmove")
			std::memmove(expected.data() + c.a, expected.data() + c.b, c.n);
		else if (std::string{c.function} == "memcpy")
			std::memcpy(expected.data() + c.a, alphabet.data() + c.b, c.n);
		else
			std::memset(expected.data() + c.a, static_cast<int>(c.n), c.b);
		const Result result = probe({c.function, std::to_string(c.a), std::to_string(c.b),
			std::to_string(c.n)});
		ASSERT_TRUE(result.exited_with(0)) << result.describe();
		EXPECT_EQ(result.out, expected);
	}
	struct Comparison {
		std::string a, b;
		std::size_t n;
		const char *sign;
	};
	for (const Comparison &c :
		{Comparison{"abc", "abd", 3, "-"}, {"abd", "abc", 3, "+"}, {"abc", "abd", 2, "0"},
			{"abc", "xyz", 0, "0"}, {"q", "q", 1, "0"}, {"\x80", "\x7f", 1, "+"},
			{"\x7f", "\x80", 1, "-"}, {"abcdefg", "abcdefh", 7, "-"}}) {
		SCOPED_TRACE(c.a + " " + c.b + " " + std::to_string(c.n));
		const Result result = probe({"memcmp", c.a, c.b, std::to_string(c.n)});
		ASSERT_TRUE(result.exited_with(0)) << result.describe();
		EXPECT_EQ(result.out, c.sign);
	}
}

}
}
