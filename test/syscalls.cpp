#include "expected.hpp"
#include "process.hpp"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// The system calls of a run, as strace sees them, from the moment the program's
// own code starts: what C library start-up does before that is not ours.
namespace vandril::test {
namespace {

std::string find_strace()
{
	const char *path = std::getenv("PATH");
	std::istringstream dirs{path != nullptr ? path : "/usr/bin:/bin"};
	for (std::string dir; std::getline(dirs, dir, ':');) {
		const std::string candidate = dir + "/strace";
		if (::access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return "";
}

struct Call {
	std::string name;
	std::string args;
	std::string result;
	bool on(int fd) const { return args.rfind(std::to_string(fd) + ",", 0) == 0; }
};

std::string names_of(const std::vector<Call> &calls)
{
	std::string text;
	for (const Call &c : calls)
		text += (text.empty() ? "" : " ") + c.name;
	return text;
}

struct Trace {
	Result result;
	// From the frame's first call on, and from execve on.
	std::vector<Call> calls;
	std::vector<Call> whole;

	std::string names() const { return names_of(calls); }
	std::vector<Call> named(const std::string &name) const
	{
		std::vector<Call> found;
		for (const Call &c : calls)
			if (c.name == name)
				found.push_back(c);
		return found;
	}
};

class Syscalls : public testing::Test {
protected:
	void SetUp() override
	{
		strace_ = find_strace();
		if (!strace_.empty())
			return;
		// Under CI a missing tool must not pass as green.
		if (std::getenv("CI") != nullptr)
			GTEST_FAIL() << "strace is not installed, and CI is set";
		GTEST_SKIP() << "strace is not installed: the system-call tests did not run";
	}

	// Runs the launch under strace; options go to strace, before the program.
	Trace traced(Launch launch, const std::vector<std::string> &options = {})
	{
		ScratchFile log{true};
		std::vector<std::string> args{"strace", "-qq", "-s", "4096", "-o", log.path};
		args.insert(args.end(), options.begin(), options.end());
		args.push_back("--");
		args.push_back(launch.program);
		args.insert(args.end(), launch.args.begin() + 1, launch.args.end());
		launch.args = args;
		launch.program = strace_;
		Trace trace;
		trace.result = run(launch);

		std::istringstream lines{log.contents()};
		bool ours = false;
		for (std::string line; std::getline(lines, line);) {
			if (line.rfind("rt_sigaction(SIGPIPE,", 0) == 0)
				ours = true;
			const std::size_t open = line.find('(');
			const std::size_t equals = line.rfind(" = ");
			if (line.rfind("---", 0) == 0 || open == std::string::npos)
				continue;
			const Call call{line.substr(0, open),
				line.substr(open + 1,
					equals == std::string::npos ? std::string::npos
								    : equals - open - 1),
				equals == std::string::npos ? "" : line.substr(equals + 3)};
			trace.whole.push_back(call);
			if (ours)
				trace.calls.push_back(call);
		}
		EXPECT_FALSE(trace.calls.empty()) << "no trace of the program:\n" << log.contents();
		return trace;
	}

	std::string strace_;
};

// sa_handler is neither SIG_DFL nor SIG_IGN, the mask is empty and interrupted
// calls are not restarted behind the program's back.
void expect_absorbing(const Call &call, const char *signal)
{
	SCOPED_TRACE(call.args);
	EXPECT_EQ(call.args.rfind(std::string{signal} + ", {sa_handler=0x", 0), 0u);
	EXPECT_NE(call.args.find("sa_mask=[]"), std::string::npos);
	EXPECT_EQ(call.args.find("SA_RESTART"), std::string::npos);
}

TEST_F(Syscalls, SuccessIsOneWriteBetweenSettingAndRestoringTheSignals)
{
	for (const auto &[arg, reply] : {std::pair{"-V", &version_reply}, {"--help", &help_reply},
		     {"status", &status_reply}}) {
		SCOPED_TRACE(arg);
		Launch launch;
		launch.args = {"vandril", arg};
		launch.ignored = {SIGPIPE};
		const Trace trace = traced(launch);
		EXPECT_TRUE(trace.result.exited_with(0)) << trace.result.describe();
		EXPECT_EQ(trace.names(),
			"rt_sigaction rt_sigaction write rt_sigaction rt_sigaction exit_group");
		const std::vector<Call> actions = trace.named("rt_sigaction");
		ASSERT_EQ(actions.size(), 4u);
		expect_absorbing(actions[0], "SIGPIPE");
		expect_absorbing(actions[1], "SIGIO");
		// What was there before comes back: SIGPIPE started ignored here.
		EXPECT_NE(actions[0].args.find("}, {sa_handler=SIG_IGN,"), std::string::npos);
		EXPECT_EQ(actions[2].args.rfind("SIGPIPE, {sa_handler=SIG_IGN,", 0), 0u)
			<< actions[2].args;
		EXPECT_EQ(actions[3].args.rfind("SIGIO, {sa_handler=SIG_DFL,", 0), 0u)
			<< actions[3].args;
		ASSERT_EQ(trace.named("write").size(), 1u);
		EXPECT_TRUE(trace.named("write")[0].on(1));
		EXPECT_EQ(trace.result.out, *reply);
	}
}

#ifdef VANDRIL_FREESTANDING
// Without a C library the program's own start-up is all there is: the thread
// pointer for the stack protector's canary, then the frame. An image in which
// the compiler left relocations makes its RELRO read-only first.
std::string without_relro(const Trace &trace)
{
	std::vector<Call> calls = trace.whole;
	if (calls.size() > 1 && calls[1].name == "mprotect") {
		EXPECT_NE(calls[1].args.find(", PROT_READ"), std::string::npos) << calls[1].args;
		calls.erase(calls.begin() + 1);
	}
	return names_of(calls);
}

TEST_F(Syscalls, FreestandingRunMakesNoOtherCalls)
{
	const char *success = "execve arch_prctl rt_sigaction rt_sigaction write rt_sigaction "
			      "rt_sigaction exit_group";
	for (const char *arg : {"-V", "--help", "status"}) {
		SCOPED_TRACE(arg);
		Launch launch;
		launch.args = {"vandril", arg};
		const Trace trace = traced(launch);
		EXPECT_TRUE(trace.result.exited_with(0)) << trace.result.describe();
		EXPECT_EQ(without_relro(trace), success);
		for (const Call &call : trace.whole) {
			if (call.name == "arch_prctl") {
				EXPECT_EQ(call.args.rfind("ARCH_SET_FS, 0x", 0), 0u) << call.args;
			}
		}
	}
	Launch launch;
	const FullDevice full;
	launch.out = Stream::given(full.fd);
	const Trace trace = traced(launch);
	EXPECT_TRUE(trace.result.exited_with(1)) << trace.result.describe();
	EXPECT_EQ(without_relro(trace),
		"execve arch_prctl rt_sigaction rt_sigaction write ioctl "
		"write rt_sigaction rt_sigaction exit_group");
}
#endif

// A failed reply makes one attempt at the failure line; the terminal is asked
// only when neither colour variable decides.
TEST_F(Syscalls, FailureIsOneLineAndAtMostOneTerminalTest)
{
	struct Case {
		std::vector<std::string> env;
		const char *expected;
	};
	const char *asked = "rt_sigaction rt_sigaction write ioctl write rt_sigaction rt_sigaction "
			    "exit_group";
	const char *not_asked =
		"rt_sigaction rt_sigaction write write rt_sigaction rt_sigaction exit_group";
	for (const Case &c : {Case{{}, asked}, Case{{"NO_COLOR="}, not_asked},
		     Case{{"CLICOLOR_FORCE=1"}, not_asked}}) {
		SCOPED_TRACE(c.env.empty() ? "no variables" : c.env[0]);
		Launch launch;
		launch.env = c.env;
		const FullDevice full;
		launch.out = Stream::given(full.fd);
		const Trace trace = traced(launch);
		EXPECT_TRUE(trace.result.exited_with(1)) << trace.result.describe();
		EXPECT_EQ(trace.names(), c.expected);
		const std::vector<Call> writes = trace.named("write");
		ASSERT_EQ(writes.size(), 2u);
		EXPECT_TRUE(writes[0].on(1));
		EXPECT_EQ(writes[0].result.rfind("-1 ENOSPC", 0), 0u) << writes[0].result;
		EXPECT_TRUE(writes[1].on(2));
		for (const Call &ioctl : trace.named("ioctl"))
			EXPECT_EQ(ioctl.args.rfind("2, TIOCGWINSZ", 0), 0u) << ioctl.args;
	}
}

// Faults injected into the first write: interrupted, short and refused writes
// as the real executable meets them.
TEST_F(Syscalls, InterruptedWriteIsRepeated)
{
	const Trace trace = traced({}, {"-e", "inject=write:error=EINTR:when=1"});
	EXPECT_TRUE(trace.result.exited_with(0)) << trace.result.describe();
	EXPECT_EQ(trace.result.out, status_reply);
	EXPECT_EQ(trace.result.err, "");
	ASSERT_EQ(trace.named("write").size(), 2u);
	EXPECT_EQ(trace.named("write")[0].args, trace.named("write")[1].args);
}

TEST_F(Syscalls, ShortWriteIsContinuedWithTheRest)
{
	// The injected call claims five bytes without writing any, so exactly the
	// rest arrives: what a short write delivered is never sent again.
	Launch launch;
	launch.args = {"vandril", "--help"};
	const Trace trace = traced(launch, {"-e", "inject=write:retval=5:when=1"});
	EXPECT_TRUE(trace.result.exited_with(0)) << trace.result.describe();
	EXPECT_EQ(trace.result.out, help_reply.substr(5));
	const std::vector<Call> writes = trace.named("write");
	ASSERT_EQ(writes.size(), 2u);
	EXPECT_NE(writes[1].args.find(", " + std::to_string(help_reply.size() - 5) + ")"),
		std::string::npos)
		<< writes[1].args;
}

TEST_F(Syscalls, RefusedWriteIsFinal)
{
	for (const char *fault : {"EIO", "EAGAIN", "EPIPE", "EBADF", "EDQUOT"}) {
		SCOPED_TRACE(fault);
		const Trace trace =
			traced({}, {"-e", std::string{"inject=write:error="} + fault + ":when=1"});
		EXPECT_TRUE(trace.result.exited_with(1)) << trace.result.describe();
		EXPECT_EQ(trace.result.out, "");
		EXPECT_EQ(trace.result.err, plain_failure);
		const std::vector<Call> writes = trace.named("write");
		ASSERT_EQ(writes.size(), 2u);
		EXPECT_TRUE(writes[0].on(1));
		EXPECT_TRUE(writes[1].on(2));
	}
}

// A write that accepts nothing and reports no error would otherwise be tried
// again for ever.
TEST_F(Syscalls, WriteThatAcceptsNothingFails)
{
	const Trace trace = traced({}, {"-e", "inject=write:retval=0:when=1"});
	EXPECT_TRUE(trace.result.exited_with(1)) << trace.result.describe();
	EXPECT_EQ(trace.result.err, plain_failure);
	EXPECT_EQ(trace.named("write").size(), 2u);
}

TEST_F(Syscalls, InterruptedFailureLineIsRepeated)
{
	Launch launch;
	const FullDevice full;
	launch.out = Stream::given(full.fd);
	const Trace trace = traced(launch, {"-e", "inject=write:error=EINTR:when=2"});
	EXPECT_TRUE(trace.result.exited_with(1)) << trace.result.describe();
	EXPECT_EQ(trace.result.err, plain_failure);
	const std::vector<Call> writes = trace.named("write");
	ASSERT_EQ(writes.size(), 3u);
	EXPECT_TRUE(writes[1].on(2));
	EXPECT_EQ(writes[1].args, writes[2].args);
}

}
}
