#include "expected.hpp"
#include "process.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vandril::test {
namespace {

struct ReplyCase {
	const char *name;
	std::vector<std::string> args;
	const std::string &reply;
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
	*os << c.name;
}

class Replies : public testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, ExactBytesOnStandardOutputAndStatusZero)
{
	Launch launch;
	launch.args = GetParam().args;
	const Result result = run(launch);
	EXPECT_TRUE(result.exited_with(0)) << result.describe();
	EXPECT_EQ(result.out, GetParam().reply);
	EXPECT_EQ(result.err, "");
}

const std::string long_arg(100000, 'a');

INSTANTIATE_TEST_SUITE_P(Table, Replies,
	testing::Values(ReplyCase{"no_arguments", {"vandril"}, status_reply},
		ReplyCase{"long_version", {"vandril", "--version"}, version_reply},
		ReplyCase{"short_version", {"vandril", "-V"}, version_reply},
		ReplyCase{"long_help", {"vandril", "--help"}, help_reply},
		ReplyCase{"short_help", {"vandril", "-h"}, help_reply},
		ReplyCase{"unrecognised", {"vandril", "--bogus"}, status_reply},
		ReplyCase{"first_recognised_wins_help", {"vandril", "-h", "--version"}, help_reply},
		ReplyCase{"first_recognised_wins_version", {"vandril", "--version", "--help"},
			version_reply},
		ReplyCase{"unrecognised_then_help", {"vandril", "--bogus", "--help"}, help_reply},
		ReplyCase{"near_misses",
			{"vandril", "--VERSION", "-v", "-H", "--help=yes", "-hV", "help", "", "-",
				"--", "--help ", " -h", "---help", "--versio", "-Vh"},
			status_reply},
		ReplyCase{"empty_string", {"vandril", ""}, status_reply},
		ReplyCase{"program_path_never_examined", {"--help"}, status_reply},
		ReplyCase{"program_path_skipped_before_next", {"-V", "-h"}, help_reply},
		ReplyCase{"long_argument_ignored", {"vandril", long_arg, "-V"}, version_reply},
		ReplyCase{"long_suffix_not_recognised", {"vandril", "--help" + long_arg},
			status_reply},
		ReplyCase{"non_utf8_bytes_ignored", {"vandril", "\xff\xfe", "-\xe2\x80\x94"},
			status_reply}),
	[](const testing::TestParamInfo<ReplyCase> &param) { return param.param.name; });

// Started with no arguments at all, this kernel gives the process an empty
// program path; the empty vector itself is a unit case of selection. An
// emulator always gives its guest a program path, so only a program started
// directly meets this.
#ifndef VANDRIL_EMULATED
INSTANTIATE_TEST_SUITE_P(NoArguments, Replies,
	testing::Values(ReplyCase{"no_program_path", {}, status_reply}),
	[](const testing::TestParamInfo<ReplyCase> &param) { return param.param.name; });
#endif

TEST(Replies, LengthsOfThisBuild)
{
	for (const auto &[arg, length] : {std::pair{"-V", 15u}, {"-h", 123u}, {"", 77u}}) {
		Launch launch;
		launch.args = {"vandril", arg};
		EXPECT_EQ(run(launch).out.size(), length) << arg;
	}
}

TEST(Replies, ClosedStandardInputChangesNothing)
{
	Launch launch;
	launch.args = {"vandril", "-h"};
	launch.in_closed = true;
	const Result result = run(launch);
	EXPECT_TRUE(result.exited_with(0)) << result.describe();
	EXPECT_EQ(result.out, help_reply);
}

TEST(Replies, ManyArgumentsBeforeTheFirstRecognised)
{
	Launch launch;
	launch.args.assign(20000, "x");
	launch.args.push_back("-h");
	launch.args.push_back("-V");
	const Result result = run(launch);
	EXPECT_TRUE(result.exited_with(0)) << result.describe();
	EXPECT_EQ(result.out, help_reply);
}

// A file, a pipe and a terminal on standard output all receive the same bytes:
// the reply has no escape codes and no carriage returns.
TEST(Replies, SameBytesToFilePipeAndTerminal)
{
	for (const char *arg : {"-V", "-h", "status"}) {
		SCOPED_TRACE(arg);
		Launch launch;
		launch.args = {"vandril", arg};
		const std::string piped = run(launch).out;

		ScratchFile file;
		launch.out = Stream::given(file.fd);
		EXPECT_TRUE(run(launch).exited_with(0));
		EXPECT_EQ(file.contents(), piped);

		Terminal terminal;
		launch.out = Stream::given(terminal.slave);
		Child child{launch};
		terminal.close_slave();
		EXPECT_EQ(terminal.drain(), piped);
		EXPECT_TRUE(child.finish().exited_with(0));
	}
}

// Random argument vectors against a model of the rule: the first recognised
// argument after the program path decides, otherwise the status reply. Under an
// emulator, which can't start its guest with no argument vector, every vector
// has a program path.
TEST(Replies, RandomArgumentVectorsMatchTheModel)
{
	const std::size_t fewest = configured_emulator().empty() ? 0 : 1;
	const std::vector<std::string> words{"--version", "-V", "--help", "-h", "-v", "-H",
		"--HELP", "--version=1", "-hV", "", "-", "--", "help", "version", "x"};
	std::mt19937 random{20261220};
	auto pick = [&](std::size_t n) {
		return std::uniform_int_distribution<std::size_t>{0, n - 1}(random);
	};
	for (int round = 0; round < 200; ++round) {
		Launch launch;
		launch.args.clear();
		const std::size_t count = fewest + pick(6 - fewest);
		for (std::size_t i = 0; i < count; ++i)
			launch.args.push_back(words[pick(words.size())]);

		const std::string *expected = &status_reply;
		for (std::size_t i = 1; i < launch.args.size(); ++i) {
			const std::string &arg = launch.args[i];
			if (arg == "--version" || arg == "-V") {
				expected = &version_reply;
				break;
			}
			if (arg == "--help" || arg == "-h") {
				expected = &help_reply;
				break;
			}
		}
		const Result result = run(launch);
		std::string shown;
		for (const std::string &arg : launch.args)
			shown += "[" + arg + "]";
		ASSERT_TRUE(result.exited_with(0)) << shown << ": " << result.describe();
		ASSERT_EQ(result.out, *expected) << shown;
		ASSERT_EQ(result.err, "") << shown;
	}
}

}
}
