#pragma once

#include <cstddef>
#include <span>

// The few system calls the program makes, kept here so that the rest is plain
// logic. Two backends provide them: sys/linux_x86_64.cpp speaks to the kernel
// directly and also starts the process, sys/libc.cpp goes through the C library
// on any other platform and under the sanitizers.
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

inline constexpr Sink standard_output{.fd = 1};
inline constexpr Sink standard_error{.fd = 2};

// True when fd answers the terminal window-size request.
bool is_terminal(int fd) noexcept;

// Gives SIGPIPE and SIGIO a handler that does nothing, with an empty mask and no
// flags, and keeps the dispositions they had. A write to a pipe whose reader is
// gone then fails instead of killing the process, and a stray SIGIO is absorbed.
// SA_RESTART stays off because the writes repeat interrupted calls themselves, as
// they must anyway for a signal that arrives before anything is transferred.
void absorb_signals() noexcept;
// Puts back the dispositions that absorb_signals found.
void restore_signals() noexcept;

}
