#include "expected.hpp"
#include "process.hpp"

#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <vector>

// The freestanding image needs no more memory than a process that writes a line
// and exits: it answers within an address space of 160 KiB and a stack of 8 KiB.
// The kernel starts the stack up to 8 KiB below its top at random, which would
// leave a run anything from all to none of that limit, so these runs start
// without address randomisation.
namespace vandril::test {
namespace {

Launch tight(std::vector<std::string> args)
{
	Launch launch;
	launch.args = std::move(args);
	launch.limits = {{RLIMIT_AS, 160 * 1024}, {RLIMIT_STACK, 8 * 1024}};
	launch.fixed_layout = true;
	return launch;
}

class Footprint : public testing::Test {
protected:
	void SetUp() override
	{
		if (layout_can_be_fixed())
			return;
		const std::string reason =
			"this environment refuses personality(ADDR_NO_RANDOMIZE), which these "
			"runs need (a container's seccomp profile may)";
		if (!may_skip())
			GTEST_FAIL() << reason << ", and VANDRIL_CI is set";
		GTEST_SKIP() << reason;
	}
};

TEST_F(Footprint, RepliesWithinTheTightestLimits)
{
	for (const auto &[arg, reply] :
		{std::pair{"-V", &version_reply}, {"-h", &help_reply}, {"status", &status_reply}}) {
		SCOPED_TRACE(arg);
		const Result result = run(tight({"vandril", arg}));
		EXPECT_TRUE(result.exited_with(0)) << result.describe();
		EXPECT_EQ(result.out, *reply);
	}
}

TEST_F(Footprint, ReportsFailureWithinTheTightestLimits)
{
	Launch launch = tight({"vandril", "-h"});
	launch.env = {"CLICOLOR_FORCE=1"};
	const FullDevice full;
	launch.out = Stream::given(full.fd);
	const Result result = run(launch);
	EXPECT_TRUE(result.exited_with(1)) << result.describe();
	EXPECT_EQ(result.err, escaped_failure);
}

}
}
