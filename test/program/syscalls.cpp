#include "expected.hpp"
#include "process.hpp"

#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// The system calls of a run, as strace sees them, from the moment the program's
// own code starts: what C library start-up does before that is not ours. Under
// an emulator strace sees the emulator's calls, so the order of the program's
// own is read from the emulator's log of them; the writes and their faults are
// still the host's, since qemu-user passes each write of the guest to one of
// its own and makes none of its own.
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
	// strace shows what the calls point to; qemu's log, only the addresses.
	bool decoded = true;
	// Whether the calls other than the writes are the program's: under an
	// emulator, strace sees the emulator's own.
	bool own = true;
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
		const std::string reason =
			"strace is not installed: the system-call tests did not run";
		if (!may_skip())
			GTEST_FAIL() << reason << ", and VANDRIL_CI is set";
		GTEST_SKIP() << reason;
	}

	// Runs the launch under strace, and under its emulator if it has one;
	// options go to strace, before the program.
	Trace traced(Launch launch, const std::vector<std::string> &options = {})
	{
		ScratchFile log{true};
		std::vector<std::string> args{"strace", "-qq", "-s", "4096", "-o", log.path};
		args.insert(args.end(), options.begin(), options.end());
		args.push_back("--");
		Trace trace;
		if (!launch.emulator.empty()) {
			trace.own = false;
			args.insert(args.end(), launch.emulator.begin(), launch.emulator.end());
			args.insert(args.end(), {"-0", launch.args[0]});
			launch.emulator.clear();
		}
		args.push_back(launch.program);
		args.insert(args.end(), launch.args.begin() + 1, launch.args.end());
		launch.args = args;
		launch.program = strace_;
		trace.result = run(launch);
		parse(trace, log.contents(), emulated);
		return trace;
	}

	// Runs the launch and reads the calls of the program itself: strace's, or
	// under an emulator its own log of the guest's calls.
	Trace guest_traced(Launch launch)
	{
		if (launch.emulator.empty())
			return traced(std::move(launch));
		ScratchFile log{true};
		launch.emulator.insert(
			launch.emulator.begin() + 1, {"-d", "strace", "-D", log.path});
		Trace trace;
		trace.result = run(launch);
		trace.decoded = false;
		parse(trace, emulator_log(log.contents()), false);
		return trace;
	}

	// qemu-user's log, one call a line, as strace writes them: the process id
	// dropped, arguments separated by a comma and a space, and an error given
	// by its name, "-1 ENOSPC (No space left on device)".
	static std::string emulator_log(const std::string &log)
	{
		std::istringstream lines{log};
		std::string text;
		for (std::string line; std::getline(lines, line);) {
			std::size_t from = 0;
			while (from < line.size() &&
				std::isdigit(static_cast<unsigned char>(line[from])))
				++from;
			line.erase(0, from < line.size() && line[from] == ' ' ? from + 1 : 0);
			std::string spaced;
			for (const char c : line)
				spaced += c == ',' ? std::string{", "} : std::string(1, c);
			const std::size_t error = spaced.find(" = -1 errno=");
			if (error != std::string::npos) {
				const int number = std::atoi(spaced.c_str() + error + 12);
				const char *name = ::strerrorname_np(number);
				spaced = spaced.substr(0, error) + " = -1 " +
					(name != nullptr ? name : std::to_string(number)) +
					spaced.substr(spaced.find(' ', error + 12));
			}
			text += spaced + "\n";
		}
		return text;
	}

	// Under an emulator the calls strace sees are the emulator's from the
	// first: only their writes stand for the program's.
	static void parse(Trace &trace, const std::string &log, bool all_ours)
	{
		std::istringstream lines{log};
		bool ours = all_ours;
		for (std::string line; std::getline(lines, line);) {
			if (line.rfind("rt_sigaction(SIGPIPE,", 0) == 0)
				ours = true;
			const std::size_t open = line.find('(');
			const std::size_t equals = line.rfind(" = ");
			if (line.rfind("---", 0) == 0 || open == std::string::npos)
				continue;
			// The arguments stand between the parentheses; a call that never
			// returns, exit_group, shows no result.
			const std::size_t close = line.rfind(')', equals);
			const Call call{line.substr(0, open),
				line.substr(open + 1,
					close == std::string::npos || close < open
						? std::string::npos
						: close - open - 1),
				equals == std::string::npos ? "" : line.substr(equals + 3)};
			trace.whole.push_back(call);
			if (ours)
				trace.calls.push_back(call);
		}
		EXPECT_FALSE(trace.calls.empty()) << "no trace of the program:\n" << log;
	}

	std::string strace_;
	const bool emulated = !configured_emulator().empty();
};

// The fields of the new action, the first braces of the call; the old one
// follows it and may hold anything.
std::string field_of_new_action(const Call &call, const std::string &field)
{
	const std::size_t open = call.args.find('{');
	const std::size_t close = call.args.find('}', open);
	if (open == std::string::npos || close == std::string::npos)
		return "(no action)";
	const std::string action = call.args.substr(open + 1, close - open - 1) + ",";
	const std::size_t at = action.find(field + "=");
	if (at == std::string::npos)
		return "(no " + field + ")";
	const std::size_t from = at + field.size() + 1;
	return action.substr(from, action.find(", ", from) - from);
}

// What the kernel asks of a program on each processor, where the traces differ:
//  - the flags of a signal action: x86-64's kernel returns from a handler
//    through a restorer that the action must name, with SA_RESTORER, which the
//    C library sets as the start-up does; aarch64's and riscv64's return
//    through their own;
//  - the start-up's calls before the frame's, without a C library: x86-64 keeps
//    the canary in a thread block that ARCH_SET_FS points the thread pointer to;
//    aarch64 and riscv64 keep it in RELRO, which start-up seals on every processor.
struct Processor {
	std::uint16_t machine;
	const char *name;
	const char *action_flags;
	const char *thread_pointer_call;
};
constexpr Processor processors[] = {
	{EM_X86_64, "x86-64", "SA_RESTORER", "arch_prctl"},
	{EM_AARCH64, "aarch64", "0", ""},
	{EM_RISCV, "riscv64", "0", ""},
};

// The processor the tested program is built for, from its ELF header: the
// host's, or under an emulator the one emulated.
const Processor &tested_processor()
{
	static const Processor *found = [] {
		Elf64_Ehdr header{};
		if (std::FILE *file = std::fopen(tested_program().c_str(), "rb")) {
			if (std::fread(&header, sizeof header, 1, file) != 1)
				header = {};
			std::fclose(file);
		}
		for (const Processor &p : processors)
			if (p.machine == header.e_machine)
				return &p;
		return static_cast<const Processor *>(nullptr);
	}();
	if (found == nullptr) {
		ADD_FAILURE() << tested_program()
			      << " is for a processor these tests know nothing of";
		return processors[0];
	}
	return *found;
}

// sa_handler is neither SIG_DFL nor SIG_IGN, the mask is empty and there are no
// flags but the processor's own: interrupted calls are not restarted behind the
// program's back.
void expect_absorbing(const Trace &trace, const Call &call, const char *signal)
{
	SCOPED_TRACE(call.args);
	EXPECT_EQ(call.args.rfind(std::string{signal} + ", ", 0), 0u);
	if (!trace.decoded)
		return;
	EXPECT_EQ(call.args.rfind(std::string{signal} + ", {", 0), 0u);
	EXPECT_EQ(field_of_new_action(call, "sa_handler").rfind("0x", 0), 0u);
	EXPECT_EQ(field_of_new_action(call, "sa_mask"), "[]");
	EXPECT_EQ(field_of_new_action(call, "sa_flags"), tested_processor().action_flags)
		<< "on " << tested_processor().name;
}

// Each change of a signal's disposition took: a call the kernel refused, one
// with a set of the wrong size say, leaves the action as it was, and looks the
// same in its arguments.
void expect_actions_taken(const Trace &trace)
{
	if (!trace.own)
		return;
	const std::vector<Call> actions = trace.named("rt_sigaction");
	EXPECT_EQ(actions.size(), 4u);
	for (const Call &call : actions)
		EXPECT_EQ(call.result, "0") << "rt_sigaction(" << call.args << ")";
}

// Bytes as strace shows one writev of a single vector on fd, then their count.
// strace escapes a line feed as \n and other bytes outside printable ASCII in
// octal, with three digits only where a digit follows.
std::string one_vector(int fd, const std::string &bytes)
{
	std::string shown;
	for (std::size_t i = 0; i < bytes.size(); ++i) {
		const auto byte = static_cast<unsigned char>(bytes[i]);
		if (byte == '\n') {
			shown += "\\n";
		} else if (byte < 0x20 || byte >= 0x7f) {
			const bool digit_follows =
				i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '7';
			const int digits = digit_follows || byte >= 0100 ? 3 : byte >= 010 ? 2 : 1;
			shown += '\\';
			for (int d = digits - 1; d >= 0; --d)
				shown += static_cast<char>('0' + ((byte >> (3 * d)) & 7));
		} else {
			shown += static_cast<char>(byte);
		}
	}
	return std::to_string(fd) + ", [{iov_base=\"" + shown +
		"\", iov_len=" + std::to_string(bytes.size()) + "}], 1";
}

// One writev of a single vector on fd that took all of the bytes. qemu's log
// shows where the vector is, not what it holds: there the descriptor, the count
// of vectors and the bytes written are what can be checked.
void expect_one_vector(const Trace &trace, const Call &call, int fd, const std::string &bytes)
{
	if (trace.decoded) {
		EXPECT_EQ(call.args, one_vector(fd, bytes));
	} else {
		const std::string count = ", 0x1";
		EXPECT_EQ(call.args.rfind(std::to_string(fd) + ", 0x", 0), 0u) << call.args;
		EXPECT_TRUE(call.args.size() > count.size() &&
			call.args.compare(call.args.size() - count.size(), count.size(), count) ==
				0)
			<< call.args;
	}
	EXPECT_EQ(call.result, std::to_string(bytes.size()));
}

TEST_F(Syscalls, SuccessIsOneWriteBetweenSettingAndRestoringTheSignals)
{
	for (const auto &[arg, reply] : {std::pair{"-V", &version_reply}, {"--help", &help_reply},
		     {"status", &status_reply}}) {
		SCOPED_TRACE(arg);
		Launch launch;
		launch.args = {"vandril", arg};
		launch.ignored = {SIGPIPE};
		const Trace trace = guest_traced(launch);
		EXPECT_TRUE(trace.result.exited_with(0)) << trace.result.describe();
		EXPECT_EQ(trace.names(),
			"rt_sigaction rt_sigaction writev rt_sigaction rt_sigaction exit_group");
		expect_actions_taken(trace);
		const std::vector<Call> actions = trace.named("rt_sigaction");
		ASSERT_EQ(actions.size(), 4u);
		expect_absorbing(trace, actions[0], "SIGPIPE");
		expect_absorbing(trace, actions[1], "SIGIO");
		EXPECT_EQ(actions[2].args.rfind("SIGPIPE, ", 0), 0u) << actions[2].args;
		EXPECT_EQ(actions[3].args.rfind("SIGIO, ", 0), 0u) << actions[3].args;
		// What was there before comes back: SIGPIPE started ignored here.
		if (trace.decoded) {
			EXPECT_NE(
				actions[0].args.find("}, {sa_handler=SIG_IGN,"), std::string::npos);
			EXPECT_EQ(actions[2].args.rfind("SIGPIPE, {sa_handler=SIG_IGN,", 0), 0u)
				<< actions[2].args;
			EXPECT_EQ(actions[3].args.rfind("SIGIO, {sa_handler=SIG_DFL,", 0), 0u)
				<< actions[3].args;
		}
		// The whole reply leaves in one call of a single vector.
		const std::vector<Call> writes = trace.named("writev");
		ASSERT_EQ(writes.size(), 1u);
		expect_one_vector(trace, writes[0], 1, *reply);
		EXPECT_EQ(trace.result.out, *reply);
	}
}

#ifdef VANDRIL_FREESTANDING
// Without a C library the program's own start-up is all there is: the canary
// stored, RELRO made read-only, then the frame. Under an emulator the log
// begins with the guest's first call, qemu having loaded the image itself, so
// there is no execve. Each call is followed by a space.
std::string start_up(bool emulated)
{
	std::string calls;
	for (const char *call :
		{emulated ? "" : "execve", tested_processor().thread_pointer_call, "mprotect"})
		if (*call != '\0')
			calls += std::string{call} + " ";
	return calls;
}

void expect_start_up(const Trace &trace)
{
	for (const Call &call : trace.whole) {
		SCOPED_TRACE(call.args);
		if (call.name == "mprotect") {
			unsigned long start = 0;
			unsigned long length = 0;
			char protection[32] = {};
			ASSERT_EQ(std::sscanf(call.args.c_str(), "%lx, %lu, %31s", &start, &length,
					  protection),
				3);
			EXPECT_STREQ(protection, "PROT_READ");
			EXPECT_EQ(call.result, "0");
			const long page = ::sysconf(_SC_PAGESIZE);
			EXPECT_EQ(start % static_cast<unsigned long>(page), 0u);
			EXPECT_GT(length, 0u);
		} else if (call.name == "arch_prctl") {
			// The block that glibc's thread control block stands for is aligned
			// as that one is.
			ASSERT_EQ(call.args.rfind("ARCH_SET_FS, 0x", 0), 0u);
			EXPECT_EQ(std::stoul(call.args.substr(13), nullptr, 16) % 64, 0u);
			EXPECT_EQ(call.result, "0");
		}
	}
}

TEST_F(Syscalls, FreestandingRunMakesNoOtherCalls)
{
	const std::string success = start_up(emulated) +
		"rt_sigaction rt_sigaction writev rt_sigaction rt_sigaction exit_group";
	for (const char *arg : {"-V", "--help", "status"}) {
		SCOPED_TRACE(arg);
		Launch launch;
		launch.args = {"vandril", arg};
		const Trace trace = guest_traced(launch);
		EXPECT_TRUE(trace.result.exited_with(0)) << trace.result.describe();
		EXPECT_EQ(names_of(trace.whole), success);
		expect_start_up(trace);
		expect_actions_taken(trace);
	}
	Launch launch;
	const FullDevice full;
	launch.out = Stream::given(full.fd);
	const Trace trace = guest_traced(launch);
	EXPECT_TRUE(trace.result.exited_with(1)) << trace.result.describe();
	EXPECT_EQ(names_of(trace.whole),
		start_up(emulated) +
			"rt_sigaction rt_sigaction writev ioctl "
			"writev rt_sigaction rt_sigaction exit_group");
	expect_start_up(trace);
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
	const char *asked = "rt_sigaction rt_sigaction writev ioctl writev rt_sigaction "
			    "rt_sigaction exit_group";
	const char *not_asked =
		"rt_sigaction rt_sigaction writev writev rt_sigaction rt_sigaction exit_group";
	for (const Case &c : {Case{{}, asked}, Case{{"NO_COLOR="}, not_asked},
		     Case{{"CLICOLOR_FORCE=1"}, not_asked}}) {
		SCOPED_TRACE(c.env.empty() ? "no variables" : c.env[0]);
		Launch launch;
		launch.env = c.env;
		const FullDevice full;
		launch.out = Stream::given(full.fd);
		const Trace trace = guest_traced(launch);
		EXPECT_TRUE(trace.result.exited_with(1)) << trace.result.describe();
		EXPECT_EQ(trace.names(), c.expected);
		expect_actions_taken(trace);
		const std::vector<Call> writes = trace.named("writev");
		ASSERT_EQ(writes.size(), 2u);
		EXPECT_TRUE(writes[0].on(1));
		EXPECT_EQ(writes[0].result.rfind("-1 ENOSPC", 0), 0u) << writes[0].result;
		// The failure line leaves whole, in one call of a single vector.
		expect_one_vector(trace, writes[1], 2,
			c.env.empty() || c.env[0] == "NO_COLOR=" ? plain_failure : escaped_failure);
		for (const Call &ioctl : trace.named("ioctl"))
			EXPECT_EQ(ioctl.args.rfind("2, TIOCGWINSZ", 0), 0u) << ioctl.args;
	}
}

// Faults injected into the first write: interrupted, short and refused writes
// as the real executable meets them.
TEST_F(Syscalls, InterruptedWriteIsRepeated)
{
	const Trace trace = traced({}, {"-e", "inject=writev:error=EINTR:when=1"});
	EXPECT_TRUE(trace.result.exited_with(0)) << trace.result.describe();
	EXPECT_EQ(trace.result.out, status_reply);
	EXPECT_EQ(trace.result.err, "");
	ASSERT_EQ(trace.named("writev").size(), 2u);
	EXPECT_EQ(trace.named("writev")[0].args, trace.named("writev")[1].args);
}

TEST_F(Syscalls, ShortWriteIsContinuedWithTheRest)
{
	// The injected call claims five bytes without writing any, so exactly the
	// rest arrives: what a short write delivered is never sent again.
	Launch launch;
	launch.args = {"vandril", "--help"};
	const Trace trace = traced(launch, {"-e", "inject=writev:retval=5:when=1"});
	EXPECT_TRUE(trace.result.exited_with(0)) << trace.result.describe();
	EXPECT_EQ(trace.result.out, help_reply.substr(5));
	const std::vector<Call> writes = trace.named("writev");
	ASSERT_EQ(writes.size(), 2u);
	EXPECT_EQ(writes[1].args, one_vector(1, help_reply.substr(5)));
}

TEST_F(Syscalls, RefusedWriteIsFinal)
{
	for (const char *fault : {"EIO", "EAGAIN", "EPIPE", "EBADF", "EDQUOT"}) {
		SCOPED_TRACE(fault);
		const Trace trace =
			traced({}, {"-e", std::string{"inject=writev:error="} + fault + ":when=1"});
		EXPECT_TRUE(trace.result.exited_with(1)) << trace.result.describe();
		EXPECT_EQ(trace.result.out, "");
		EXPECT_EQ(trace.result.err, plain_failure);
		expect_actions_taken(trace);
		const std::vector<Call> writes = trace.named("writev");
		ASSERT_EQ(writes.size(), 2u);
		EXPECT_TRUE(writes[0].on(1));
		EXPECT_TRUE(writes[1].on(2));
	}
}

// A write that accepts nothing and reports no error would otherwise be tried
// again for ever.
TEST_F(Syscalls, WriteThatAcceptsNothingFails)
{
	const Trace trace = traced({}, {"-e", "inject=writev:retval=0:when=1"});
	EXPECT_TRUE(trace.result.exited_with(1)) << trace.result.describe();
	EXPECT_EQ(trace.result.err, plain_failure);
	EXPECT_EQ(trace.named("writev").size(), 2u);
}

TEST_F(Syscalls, InterruptedFailureLineIsRepeated)
{
	Launch launch;
	const FullDevice full;
	launch.out = Stream::given(full.fd);
	const Trace trace = traced(launch, {"-e", "inject=writev:error=EINTR:when=2"});
	EXPECT_TRUE(trace.result.exited_with(1)) << trace.result.describe();
	EXPECT_EQ(trace.result.err, plain_failure);
	const std::vector<Call> writes = trace.named("writev");
	ASSERT_EQ(writes.size(), 3u);
	EXPECT_TRUE(writes[1].on(2));
	EXPECT_EQ(writes[1].args, writes[2].args);
}

}
}
