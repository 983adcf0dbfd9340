#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vandril::test {

// What one of the child's standard descriptors is connected to.
struct Stream {
	enum class Kind { capture, closed, given };
	Kind kind = Kind::capture;
	int fd = -1;

	static Stream capture() { return {}; }
	static Stream closed() { return {Kind::closed, -1}; }
	// The child gets a duplicate of fd; the caller keeps its own.
	static Stream given(int fd) { return {Kind::given, fd}; }
};

// The program this build's tests start.
const std::string &tested_program();
// Its freestanding build's start probe, and the probe linked with packed
// relative relocations; empty where the build has none.
const std::string &tested_start_probe();
const std::string &tested_packed_start_probe();
// The emulator this build's tests run their program through, empty when they
// run it directly: the words of VANDRIL_EMULATOR, split at spaces.
std::vector<std::string> configured_emulator();

struct Launch {
	// The whole argument vector, program path included; empty means none at all.
	std::vector<std::string> args{"vandril"};
	// The whole environment: nothing is inherited from the test runner.
	std::vector<std::string> env;
	// Standard input is /dev/null unless closed.
	bool in_closed = false;
	Stream out;
	Stream err;
	// Signals the child starts with ignored; all others start with their defaults.
	std::vector<int> ignored;
	// Resource limits the child starts with, each as its soft and hard limit.
	std::vector<std::pair<int, rlim_t>> limits;
	// The child starts without address randomisation, so that where its stack
	// begins within the stack limit is the same on every run.
	bool fixed_layout = false;
	// Types of entries in the child's auxiliary vector that it starts without:
	// at its exec, before its first instruction, a tracer turns each into
	// AT_IGNORE, which readers of the vector skip. The kernel always passes its
	// page size and random bytes, so only a tracer starts a process without
	// them. Not under an emulator, whose vector the tracer would rewrite instead.
	std::vector<unsigned long> hidden_auxiliary;
	std::string program = tested_program();
	// The emulator and its options that start the program, as in
	//     qemu-aarch64 OPTIONS... -0 ARGV0 PROGRAM ARGS...
	// or none to start it directly. qemu-user's -0 gives the guest its
	// argv[0], so the program sees the argument vector it would natively.
	std::vector<std::string> emulator = configured_emulator();
};

struct Result {
	int wait_status = 0;
	std::string out;
	std::string err;

	bool exited_with(int code) const;
	std::string describe() const;
};

class Child {
public:
	explicit Child(const Launch &launch);
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;
	~Child();

	pid_t pid() const { return pid_; }
	// Reads the captured streams to their end and reaps the child.
	Result finish();

private:
	pid_t pid_ = -1;
	int out_ = -1;
	int err_ = -1;
};

inline Result run(const Launch &launch)
{
	return Child{launch}.finish();
}

// A pipe whose ends close with the object.
struct Pipe {
	int read = -1;
	int write = -1;
	Pipe();
	Pipe(const Pipe &) = delete;
	Pipe &operator=(const Pipe &) = delete;
	~Pipe();
	void close_read();
	void close_write();
	// Fills the pipe to the last byte; returns how many bytes that took.
	std::size_t fill();
	// Reads until every write end is closed.
	std::string drain() const;
};

// A pseudo-terminal in raw mode, so that bytes pass through untranslated.
struct Terminal {
	int master = -1;
	int slave = -1;
	Terminal();
	Terminal(const Terminal &) = delete;
	Terminal &operator=(const Terminal &) = delete;
	~Terminal();
	void close_slave();
	// Reads what the child wrote until the last slave descriptor is closed.
	std::string drain() const;
};

// A regular file already unlinked, open for reading and writing.
struct ScratchFile {
	int fd = -1;
	// Keeps the file's name, for programs that take a path.
	std::string path;
	explicit ScratchFile(bool named = false);
	ScratchFile(const ScratchFile &) = delete;
	ScratchFile &operator=(const ScratchFile &) = delete;
	~ScratchFile();
	std::string contents() const;
};

// /dev/full open for writing: every write fails with ENOSPC.
struct FullDevice {
	int fd = -1;
	FullDevice();
	FullDevice(const FullDevice &) = delete;
	FullDevice &operator=(const FullDevice &) = delete;
	~FullDevice();
};

// Whether the environment lets a test do what it needs, where a container may
// refuse: start a child without address randomisation (a seccomp profile may
// refuse personality(ADDR_NO_RANDOMIZE)), trace it, and read which system call a
// child sits in (reading /proc/PID/syscall needs the right to trace it).
bool layout_can_be_fixed();
// Whether a child may be traced (a seccomp profile or Yama may refuse ptrace).
bool tracing_allowed();
bool syscall_readable(pid_t pid);

// Whether a test that the environment refuses may be skipped: not when
// VANDRIL_CI is set and not empty, where a skip must not pass as green.
bool may_skip();

// Waits until the process sits in the write system call; false if it never does.
bool wait_until_writing(pid_t pid);
// Waits until the signal is no longer pending for the process: it has been taken
// and its handler has begun. False if that never happens.
bool wait_until_delivered(pid_t pid, int signal);

}
