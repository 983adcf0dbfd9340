#pragma once

#include <csignal>
#include <cstddef>
#include <span>

// The few system calls the program makes, kept here so that the rest is plain logic.
namespace vandril::sys {

// The outcome of one write(2): the bytes it accepted, or the errno that refused them.
struct Written {
	std::size_t count;
	int error;
};

Written write(int fd, std::span<const char> bytes) noexcept;

// A destination for bytes: a descriptor and the call that writes to it. Tests
// substitute the call to script short, interrupted and refused writes.
struct Sink {
	int fd = -1;
	Written (*write)(int fd, std::span<const char> bytes) noexcept = sys::write;
};

inline constexpr Sink standard_output{1};
inline constexpr Sink standard_error{2};

// True when fd answers the terminal window-size request.
bool is_terminal(int fd) noexcept;

// Dispositions of the signals that would otherwise turn a failed write into
// death by signal: SIGPIPE from a pipe whose reader is gone, SIGIO from anyone.
struct Dispositions {
	struct sigaction pipe;
	struct sigaction io;
};

// Gives both signals a handler that does nothing, with an empty mask and no
// SA_RESTART, so that a blocked write returns EINTR and is repeated by its caller.
Dispositions absorb_signals() noexcept;
void restore_signals(const Dispositions &saved) noexcept;

}
