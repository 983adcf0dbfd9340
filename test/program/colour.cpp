/*
 * Runs the program as a child process to check when its failure line carries colour escapes. Each
 * table row pairs an environment and a kind of standard error with the exact line expected, and
 * fail_towards provokes the failure and collects what was written. A last test runs successful
 * commands on a terminal and expects silence there.
 */
#include "expected.hpp"
#include "process.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandril::test {
namespace {

enum class Target { terminal, file, pipe };

struct ColourCase {
	// Becomes the end of the test's name, so it must be unique in the table and hold only letters,
	// digits and underscores.
	const char *name;
	std::vector<std::string> env;
	Target target;
	// A reference, not a copy: bind it to a string that outlives the tests, as the constants of
	// expected.hpp do.
	const std::string &line;
};

void PrintTo(const ColourCase &c, std::ostream *os)
{
	*os << c.name;
}

// What a failing run leaves on standard error connected to the given target.
Result fail_towards(Target target, const std::vector<std::string> &env, std::string &err)
{
	Launch launch;
	launch.env = env;
	// With standard output closed the reply can't be written, which brings on the failure line.
	launch.out = Stream::closed();
	Terminal terminal;
	ScratchFile file;
	if (target == Target::terminal)
		launch.err = Stream::given(terminal.slave);
	else if (target == Target::file)
		launch.err = Stream::given(file.fd);
	Child child{launch};
	// The child has its own copy by now. While this one stayed open, the terminal would not report
	// its end after the child exits.
	terminal.close_slave();
	if (target == Target::terminal)
		err = terminal.drain();
	// The file is read only after the child has ended, so its contents are complete.
	Result result = child.finish();
	if (target == Target::file)
		err = file.contents();
	else if (target == Target::pipe)
		err = result.err;
	return result;
}

class Colour : public testing::TestWithParam<ColourCase> {};

TEST_P(Colour, FailureLine)
{
	std::string err;
	const Result result = fail_towards(GetParam().target, GetParam().env, err);
	EXPECT_TRUE(result.exited_with(1)) << result.describe();
	EXPECT_EQ(err, GetParam().line);
}

// NO_COLOR wins with any value, even an empty one; next CLICOLOR_FORCE forces escapes, even as 0;
// otherwise only a terminal gets them. A name ends at the first equals sign, so X=NO_COLOR=1 sets
// X.
INSTANTIATE_TEST_SUITE_P(Table, Colour,
	testing::Values(
		ColourCase{"terminal_without_variables", {}, Target::terminal, escaped_failure},
		ColourCase{"file_without_variables", {}, Target::file, plain_failure},
		ColourCase{"pipe_without_variables", {}, Target::pipe, plain_failure},
		ColourCase{"no_color_empty_on_terminal", {"NO_COLOR="}, Target::terminal,
			plain_failure},
		ColourCase{"no_color_zero_on_terminal", {"NO_COLOR=0"}, Target::terminal,
			plain_failure},
		ColourCase{"both_variables_on_terminal", {"CLICOLOR_FORCE=1", "NO_COLOR=1"},
			Target::terminal, plain_failure},
		ColourCase{"clicolor_force_to_file", {"CLICOLOR_FORCE=1"}, Target::file,
			escaped_failure},
		ColourCase{"clicolor_force_zero_to_pipe", {"CLICOLOR_FORCE=0"}, Target::pipe,
			escaped_failure},
		ColourCase{"clicolor_force_empty_on_terminal", {"CLICOLOR_FORCE="},
			Target::terminal, escaped_failure},
		ColourCase{"names_are_case_sensitive", {"no_color=1"}, Target::terminal,
			escaped_failure},
		ColourCase{"whole_name_only", {"NO_COLORS=1", "XNO_COLOR=1", "NO_COLO=1"},
			Target::terminal, escaped_failure},
		ColourCase{
			"value_is_not_a_name", {"X=NO_COLOR=1"}, Target::terminal, escaped_failure},
		ColourCase{"force_whole_name_only", {"CLICOLOR_FORCED=1", "CLICOLOR=1"},
			Target::file, plain_failure},
		ColourCase{"entries_without_equals_are_no_variables", {"NO_COLOR", "", "="},
			Target::terminal, escaped_failure},
		ColourCase{"force_without_equals_is_no_variable", {"CLICOLOR_FORCE"}, Target::file,
			plain_failure}),
	[](const testing::TestParamInfo<ColourCase> &param) { return param.param.name; });

// The variables only matter when there is a failure to report.
TEST(Colour, SuccessfulRunsWriteNothingToStandardError)
{
	const std::vector<std::vector<std::string>> envs{{}, {"CLICOLOR_FORCE=1"}, {"NO_COLOR="}};
	for (const auto &env : envs) {
		for (const char *arg : {"-V", "--help", "status"}) {
			SCOPED_TRACE(arg);
			Terminal terminal;
			Launch launch;
			launch.args = {"vandril", arg};
			launch.env = env;
			launch.err = Stream::given(terminal.slave);
			Child child{launch};
			terminal.close_slave();
			EXPECT_EQ(terminal.drain(), "");
			const Result result = child.finish();
			EXPECT_TRUE(result.exited_with(0)) << result.describe();
			// Shows that the run did reply, so the silence above isn't that of a program that did
			// nothing.
			EXPECT_FALSE(result.out.empty());
		}
	}
}

}
}
