#include "expected.hpp"
#include "process.hpp"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vandril::test {
namespace {

const std::vector<std::vector<std::string>> every_reply{
	{"vandril"}, {"vandril", "-V"}, {"vandril", "--help"}};

// Every way standard output can refuse the reply ends, for every reply, in the
// plain failure line on a captured standard error and status 1, never in death
// by signal.
void expect_write_failed(Stream out)
{
	for (const auto &args : every_reply) {
		SCOPED_TRACE(args.back());
		Launch launch;
		launch.args = args;
		launch.out = out;
		const Result result = run(launch);
		EXPECT_TRUE(result.exited_with(1)) << result.describe();
		EXPECT_EQ(result.err, plain_failure);
	}
}

TEST(Failures, ClosedStandardOutput)
{
	expect_write_failed(Stream::closed());
}

TEST(Failures, PipeWhoseReaderHasGone)
{
	Pipe pipe;
	pipe.close_read();
	expect_write_failed(Stream::given(pipe.write));
}

TEST(Failures, FullDevice)
{
	const FullDevice full;
	expect_write_failed(Stream::given(full.fd));
}

// A non-blocking descriptor that would block is a failure at once: nothing is
// waited for and nothing more reaches the pipe.
TEST(Failures, FullNonBlockingPipe)
{
	Pipe pipe;
	const std::size_t filled = pipe.fill();
	::fcntl(pipe.write, F_SETFL, ::fcntl(pipe.write, F_GETFL) | O_NONBLOCK);
	expect_write_failed(Stream::given(pipe.write));
	pipe.close_write();
	EXPECT_EQ(pipe.drain(), std::string(filled, 'x'));
}

// A write past the file-size limit raises SIGXFSZ, whose default action ends
// the process before the write can fail, as it does any program's; the
// program leaves the signal as it found it. Ignored, the write fails with
// EFBIG like any other refusal. A coverage build leaves it out: gcov's runtime
// writes its counters at exit, which the limit refuses, and says so on standard
// error.
#ifndef VANDRIL_COVERAGE
TEST(Failures, WritePastTheFileSizeLimit)
{
	for (const bool ignored : {false, true}) {
		SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ by default");
		const ScratchFile file;
		Launch launch;
		launch.out = Stream::given(file.fd);
		launch.limits = {{RLIMIT_FSIZE, 0}};
		if (ignored)
			launch.ignored.push_back(SIGXFSZ);
		const Result result = run(launch);
		if (ignored) {
			EXPECT_TRUE(result.exited_with(1)) << result.describe();
			EXPECT_EQ(result.err, plain_failure);
		} else {
			EXPECT_TRUE(WIFSIGNALED(result.wait_status) &&
				WTERMSIG(result.wait_status) == SIGXFSZ)
				<< result.describe();
			EXPECT_EQ(result.err, "");
		}
		EXPECT_EQ(file.contents(), "");
	}
}
#endif

// With standard error unusable too the failure is silent, but the status stays 1
// and a broken pipe on either stream still kills nothing.
TEST(Failures, StandardErrorUnusableAsWell)
{
	struct Case {
		const char *name;
		bool out_closed;
		bool err_closed;
	};
	for (const Case c :
		{Case{"both closed", true, true}, Case{"both pipes without reader", false, false},
			Case{"output closed, error pipe without reader", true, false},
			Case{"output pipe without reader, error closed", false, true}}) {
		SCOPED_TRACE(c.name);
		Pipe out;
		Pipe err;
		out.close_read();
		err.close_read();
		Launch launch;
		launch.env = {"CLICOLOR_FORCE=1"};
		launch.out = c.out_closed ? Stream::closed() : Stream::given(out.write);
		launch.err = c.err_closed ? Stream::closed() : Stream::given(err.write);
		const Result result = run(launch);
		EXPECT_TRUE(result.exited_with(1)) << result.describe();
	}
	const FullDevice full;
	Launch launch;
	launch.out = Stream::given(full.fd);
	launch.err = Stream::given(full.fd);
	EXPECT_TRUE(run(launch).exited_with(1));

	Launch nothing_open;
	nothing_open.in_closed = true;
	nothing_open.out = Stream::closed();
	nothing_open.err = Stream::closed();
	const Result result = run(nothing_open);
	EXPECT_TRUE(result.exited_with(1)) << result.describe();
}

// SIGIO, fatal by default, and SIGPIPE arrive from another process while the
// reply waits on a full pipe. Each one interrupts the blocked write: it is sent
// only once the process sits in write, and the next is sent only once it has
// been taken and the process is back in write. The handler returns through the
// signal restorer, the write is repeated, and once the pipe is drained the whole
// reply arrives.
TEST(Failures, BlockedWriteInterruptedBySignals)
{
	for (const int signal : {SIGIO, SIGPIPE}) {
		SCOPED_TRACE(::strsignal(signal));
		Pipe pipe;
		const std::size_t filled = pipe.fill();
		Launch launch;
		launch.args = {"vandril", "--help"};
		launch.out = Stream::given(pipe.write);
		Child child{launch};
		pipe.close_write();
		if (!syscall_readable(child.pid())) {
			const std::string reason =
				"/proc/PID/syscall of the child can't be read here "
				"(it takes the right to trace the child), so "
				"whether it sits in write can't be seen";
			if (!may_skip())
				GTEST_FAIL() << reason << ", and VANDRIL_CI is set";
			GTEST_SKIP() << reason;
		}
		for (int round = 0; round < 3; ++round) {
			ASSERT_TRUE(wait_until_writing(child.pid())) << "not blocked in write";
			ASSERT_EQ(::kill(child.pid(), signal), 0);
			ASSERT_TRUE(wait_until_delivered(child.pid(), signal)) << "never taken";
		}
		ASSERT_TRUE(wait_until_writing(child.pid())) << "did not return to write";
		EXPECT_EQ(pipe.drain(), std::string(filled, 'x') + help_reply);
		const Result result = child.finish();
		EXPECT_TRUE(result.exited_with(0)) << result.describe();
		EXPECT_EQ(result.err, "");
	}
}

}
}
