#include "process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vandril::test {

namespace {

[[noreturn]] void fail(const char *what)
{
	throw std::runtime_error(std::string{what} + ": " + std::strerror(errno));
}

void close_fd(int &fd)
{
	if (fd >= 0)
		::close(fd);
	fd = -1;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
	std::vector<char *> result;
	for (std::string &s : strings)
		result.push_back(s.data());
	result.push_back(nullptr);
	return result;
}

// Runs in the forked child: only system calls from here to execve.
[[noreturn]] void exec_child(const int sources[3], const Launch &launch, const std::string &program,
	char *const argv[], char *const envp[])
{
	struct sigaction action{};
	action.sa_handler = SIG_DFL;
	::sigaction(SIGPIPE, &action, nullptr);
	::sigaction(SIGIO, &action, nullptr);
	action.sa_handler = SIG_IGN;
	for (const int signal : launch.ignored)
		::sigaction(signal, &action, nullptr);
	sigset_t none;
	sigemptyset(&none);
	::sigprocmask(SIG_SETMASK, &none, nullptr);

	int moved[3];
	for (int i = 0; i < 3; ++i)
		moved[i] = sources[i] < 0 ? -1 : ::fcntl(sources[i], F_DUPFD, 10);
	for (int i = 0; i < 3; ++i) {
		if (moved[i] < 0)
			::close(i);
		else if (::dup2(moved[i], i) < 0)
			::_exit(126);
	}
	::close_range(3, ~0U, 0);
	if (launch.fixed_layout && ::personality(ADDR_NO_RANDOMIZE) < 0)
		::_exit(126);
	for (const auto &[resource, limit] : launch.limits) {
		const rlimit both{limit, limit};
		if (::setrlimit(resource, &both) < 0)
			::_exit(126);
	}
	if (!launch.hidden_auxiliary.empty() && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) < 0)
		::_exit(126);
	::execve(program.c_str(), argv, envp);
	::_exit(127);
}

// The status of the child's next change of state, a wait interrupted by a
// signal repeated.
int next_status(pid_t pid)
{
	int status = 0;
	while (::waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR)
			fail("waitpid");
	}
	return status;
}

// The traced child's stack pointer at its exec stop.
unsigned long stack_pointer(pid_t pid)
{
	user_regs_struct regs{};
	iovec vector{&regs, sizeof regs};
	if (::ptrace(PTRACE_GETREGSET, pid, NT_PRSTATUS, &vector) < 0)
		fail("PTRACE_GETREGSET");
#if defined(__x86_64__)
	return regs.rsp;
#elif defined(__aarch64__) || defined(__riscv)
	return regs.sp;
#else
#error "Which register is the stack pointer on this processor?"
#endif
}

// Waits for the traced child's exec stop, turns the entries of those types in
// its auxiliary vector into AT_IGNORE, and lets it run on untraced. The kernel
// leaves at the stack pointer argc, the argv pointers and a null, the envp
// pointers and a null, then the vector's pairs of type and value, up to AT_NULL.
void hide_auxiliary(pid_t pid, const std::vector<unsigned long> &types)
{
	const int status = next_status(pid);
	if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP)
		throw std::runtime_error("the traced child did not stop at its exec: wait status " +
			std::to_string(status));
	const auto peek = [pid](unsigned long address) {
		errno = 0;
		const long word = ::ptrace(PTRACE_PEEKDATA, pid, address, nullptr);
		if (errno != 0)
			fail("PTRACE_PEEKDATA");
		return static_cast<unsigned long>(word);
	};
	constexpr unsigned long word = sizeof(unsigned long);
	unsigned long at = stack_pointer(pid);
	at += (peek(at) + 2) * word;
	while (peek(at) != 0)
		at += word;
	for (at += word; peek(at) != AT_NULL; at += 2 * word) {
		if (std::find(types.begin(), types.end(), peek(at)) != types.end() &&
			::ptrace(PTRACE_POKEDATA, pid, at, AT_IGNORE) < 0)
			fail("PTRACE_POKEDATA");
	}
	if (::ptrace(PTRACE_DETACH, pid, nullptr, nullptr) < 0)
		fail("PTRACE_DETACH");
}

std::string read_all(int fd)
{
	std::string data;
	char chunk[65536];
	for (;;) {
		const ssize_t n = ::read(fd, chunk, sizeof chunk);
		if (n > 0)
			data.append(chunk, static_cast<std::size_t>(n));
		else if (n == 0 || errno == EIO)
			return data;
		else if (errno != EINTR)
			fail("read");
	}
}

}

namespace {

// What the tests start, one a line as the build writes them into VANDRIL_TESTED
// when it is configured: the program, its start probe, its packed start probe
// and the emulator with its options, a line empty where there is none. They
// are read as the tests run, so that a tree configured again for another
// program or emulator compiles nothing.
enum class Tested : std::size_t { program, start_probe, packed_start_probe, emulator, count };

const std::string &tested(Tested which)
{
	static const std::vector<std::string> lines = [] {
		std::ifstream file{VANDRIL_TESTED};
		if (!file)
			fail("open " VANDRIL_TESTED);
		std::vector<std::string> read;
		for (std::string line; std::getline(file, line);)
			read.push_back(line);
		if (read.size() != static_cast<std::size_t>(Tested::count))
			throw std::runtime_error(
				VANDRIL_TESTED " does not hold the 4 lines the build writes");
		return read;
	}();
	return lines[static_cast<std::size_t>(which)];
}

}

const std::string &tested_program()
{
	return tested(Tested::program);
}

const std::string &tested_start_probe()
{
	return tested(Tested::start_probe);
}

const std::string &tested_packed_start_probe()
{
	return tested(Tested::packed_start_probe);
}

std::vector<std::string> configured_emulator()
{
	std::vector<std::string> words;
	const std::string &text = tested(Tested::emulator);
	for (std::size_t from = 0; from < text.size();) {
		const std::size_t space = text.find(' ', from);
		const std::size_t to = space == std::string::npos ? text.size() : space;
		if (to > from)
			words.push_back(text.substr(from, to - from));
		from = to + 1;
	}
	return words;
}

Child::Child(const Launch &launch)
{
	std::vector<std::string> args = launch.args;
	std::string program = launch.program;
	if (!launch.emulator.empty() && !launch.hidden_auxiliary.empty())
		throw std::invalid_argument(
			"an emulated program's auxiliary vector is the emulator's");
	if (!launch.emulator.empty()) {
		// The emulator can't start a program with no argument vector at all.
		if (args.empty())
			throw std::invalid_argument("an emulated program needs a program path");
		std::vector<std::string> emulated = launch.emulator;
		emulated.insert(emulated.end(), {"-0", args[0], program});
		emulated.insert(emulated.end(), args.begin() + 1, args.end());
		args = std::move(emulated);
		program = launch.emulator[0];
	}
	std::vector<std::string> env = launch.env;
	const std::vector<char *> argv = pointers(args);
	const std::vector<char *> envp = pointers(env);

	int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
	if (null < 0)
		fail("open /dev/null");
	int sources[3] = {launch.in_closed ? -1 : null, -1, -1};
	int capture_write[3] = {-1, -1, -1};
	int *capture_read[3] = {nullptr, &out_, &err_};
	const Stream *streams[3] = {nullptr, &launch.out, &launch.err};
	for (int i = 1; i < 3; ++i) {
		switch (streams[i]->kind) {
		case Stream::Kind::capture: {
			int fds[2];
			if (::pipe2(fds, O_CLOEXEC) < 0)
				fail("pipe2");
			*capture_read[i] = fds[0];
			capture_write[i] = fds[1];
			sources[i] = fds[1];
			break;
		}
		case Stream::Kind::closed:
			break;
		case Stream::Kind::given:
			sources[i] = streams[i]->fd;
			break;
		}
	}

	pid_ = ::fork();
	if (pid_ < 0)
		fail("fork");
	if (pid_ == 0)
		exec_child(sources, launch, program, argv.data(), envp.data());
	close_fd(null);
	for (int &fd : capture_write)
		close_fd(fd);
	if (!launch.hidden_auxiliary.empty())
		hide_auxiliary(pid_, launch.hidden_auxiliary);
}

Child::~Child()
{
	close_fd(out_);
	close_fd(err_);
	if (pid_ > 0) {
		::kill(pid_, SIGKILL);
		::waitpid(pid_, nullptr, 0);
	}
}

Result Child::finish()
{
	Result result;
	pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
	std::string *sinks[2] = {&result.out, &result.err};
	for (;;) {
		if (fds[0].fd < 0 && fds[1].fd < 0)
			break;
		if (::poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			fail("poll");
		}
		for (int i = 0; i < 2; ++i) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char chunk[65536];
			const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
			if (n > 0) {
				sinks[i]->append(chunk, static_cast<std::size_t>(n));
			} else if (n == 0 || errno != EINTR) {
				fds[i].fd = -1;
			}
		}
	}
	close_fd(out_);
	close_fd(err_);
	result.wait_status = next_status(pid_);
	pid_ = -1;
	return result;
}

bool Result::exited_with(int code) const
{
	return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code;
}

std::string Result::describe() const
{
	std::string text;
	if (WIFEXITED(wait_status))
		text = "exited with " + std::to_string(WEXITSTATUS(wait_status));
	else if (WIFSIGNALED(wait_status))
		text = std::string{"killed by "} + ::strsignal(WTERMSIG(wait_status));
	else
		text = "stopped";
	return text + "; stdout " + std::to_string(out.size()) + " bytes, stderr " +
		std::to_string(err.size()) + " bytes";
}

Pipe::Pipe()
{
	int fds[2];
	if (::pipe2(fds, O_CLOEXEC) < 0)
		fail("pipe2");
	read = fds[0];
	write = fds[1];
}

Pipe::~Pipe()
{
	close_read();
	close_write();
}

void Pipe::close_read()
{
	close_fd(read);
}

void Pipe::close_write()
{
	close_fd(write);
}

std::size_t Pipe::fill()
{
	const int flags = ::fcntl(write, F_GETFL);
	::fcntl(write, F_SETFL, flags | O_NONBLOCK);
	std::size_t total = 0;
	const std::string block(4096, 'x');
	for (std::size_t size = block.size(); size > 0; size /= 2) {
		for (;;) {
			const ssize_t n = ::write(write, block.data(), size);
			if (n < 0)
				break;
			total += static_cast<std::size_t>(n);
		}
		if (errno != EAGAIN)
			fail("fill");
	}
	::fcntl(write, F_SETFL, flags);
	return total;
}

std::string Pipe::drain() const
{
	return read_all(read);
}

Terminal::Terminal()
{
	if (::openpty(&master, &slave, nullptr, nullptr, nullptr) < 0)
		fail("openpty");
	::fcntl(master, F_SETFD, FD_CLOEXEC);
	::fcntl(slave, F_SETFD, FD_CLOEXEC);
	termios mode{};
	::tcgetattr(slave, &mode);
	::cfmakeraw(&mode);
	::tcsetattr(slave, TCSANOW, &mode);
}

Terminal::~Terminal()
{
	close_fd(master);
	close_slave();
}

void Terminal::close_slave()
{
	close_fd(slave);
}

std::string Terminal::drain() const
{
	return read_all(master);
}

ScratchFile::ScratchFile(bool named)
{
	// In the user's TMPDIR, as every other test's files, where it is set.
	const char *folder = std::getenv("TMPDIR");
	std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
		"/vandril-test-XXXXXX";
	fd = ::mkostemp(name.data(), O_CLOEXEC);
	if (fd < 0)
		fail("mkostemp");
	if (named)
		path = name;
	else
		::unlink(name.c_str());
}

ScratchFile::~ScratchFile()
{
	close_fd(fd);
	if (!path.empty())
		::unlink(path.c_str());
}

std::string ScratchFile::contents() const
{
	std::string data;
	char chunk[4096];
	off_t offset = 0;
	for (;;) {
		const ssize_t n = ::pread(fd, chunk, sizeof chunk, offset);
		if (n <= 0)
			return data;
		data.append(chunk, static_cast<std::size_t>(n));
		offset += n;
	}
}

FullDevice::FullDevice()
{
	fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		fail("open /dev/full");
}

FullDevice::~FullDevice()
{
	close_fd(fd);
}

namespace {

// Polls a condition on /proc/PID until it holds, the process is a zombie (it
// will never change again) or 10 seconds pass, well within the limit of a case.
template <typename Holds> bool wait_for(pid_t pid, Holds holds)
{
	const std::string proc = "/proc/" + std::to_string(pid);
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (std::chrono::steady_clock::now() < deadline) {
		std::ifstream stat{proc + "/stat"};
		std::string field;
		// The third field of stat is the state.
		if (!(stat >> field >> field >> field) || field == "Z")
			return false;
		if (holds(proc))
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return false;
}

}

bool layout_can_be_fixed()
{
	const pid_t pid = ::fork();
	if (pid < 0)
		fail("fork");
	if (pid == 0)
		::_exit(::personality(ADDR_NO_RANDOMIZE) < 0 ? 1 : 0);
	const int status = next_status(pid);
	// A profile may also kill the process that asks.
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool tracing_allowed()
{
	const pid_t pid = ::fork();
	if (pid < 0)
		fail("fork");
	if (pid == 0) {
		if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) < 0)
			::_exit(1);
		::raise(SIGSTOP);
		::_exit(0);
	}
	int status = next_status(pid);
	if (WIFSTOPPED(status)) {
		::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
		status = next_status(pid);
	}
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool syscall_readable(pid_t pid)
{
	std::ifstream syscall{"/proc/" + std::to_string(pid) + "/syscall"};
	std::string word;
	return static_cast<bool>(syscall >> word);
}

bool may_skip()
{
	const char *ci = std::getenv("VANDRIL_CI");
	return ci == nullptr || *ci == '\0';
}

bool wait_until_writing(pid_t pid)
{
	return wait_for(pid, [](const std::string &proc) {
		// A task blocked in a system call shows its number first.
		std::ifstream syscall{proc + "/syscall"};
		std::string number;
		return syscall >> number && number == std::to_string(SYS_writev);
	});
}

bool wait_until_delivered(pid_t pid, int signal)
{
	return wait_for(pid, [signal](const std::string &proc) {
		// SigPnd and ShdPnd are hexadecimal masks, bit N-1 for signal N, of
		// what is pending for the thread and for the whole process.
		std::ifstream status{proc + "/status"};
		int masks = 0;
		bool pending = false;
		for (std::string key; status >> key;) {
			if (key != "SigPnd:" && key != "ShdPnd:")
				continue;
			std::string hex;
			status >> hex;
			pending = pending ||
				((std::stoull(hex, nullptr, 16) >> (signal - 1)) & 1U) != 0;
			++masks;
		}
		return masks == 2 && !pending;
	});
}

}
