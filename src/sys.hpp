#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <span>

// The few system calls the program makes, kept here so that the rest is plain
// logic. Two backends provide them: sys/linux.cpp speaks to the kernel directly
// and also starts the process, with what each processor asks of it in a header
// of sys/linux/; sys/libc.cpp goes through the C library, which enters at
// sys/libc_main.cpp, on any other platform, under the sanitizers and wherever
// the build is configured without VANDRIL_FREESTANDING.
namespace vandril::sys {

// The outcome of one writev(2): the bytes it accepted, or the errno that refused them.
struct Written {
	std::size_t count;
	int error;
};

// Hands the bytes to fd at its current position in one writev(2) of a single vector.
Written writev(int fd, std::span<const char> bytes) noexcept;

// A destination for bytes: a descriptor and the call that writes to it. Tests
// substitute the call to script short, interrupted and refused writes.
struct Sink {
	int fd = -1;
	Written (*write)(int fd, std::span<const char> bytes) noexcept = sys::writev;
};

inline constexpr Sink standard_output{.fd = 1};
inline constexpr Sink standard_error{.fd = 2};

// True when fd answers the terminal window-size request.
bool is_terminal(int fd) noexcept;

// The dispositions that absorb_signals found, as the backend's own sigaction
// call gave them. The caller only keeps them and hands them back. The room fits
// each signal's number and a C library's struct sigaction, the larger form (152
// bytes in glibc and musl on 64-bit Linux); keep checks that a backend's fits.
// The room is written before it is read, so it is left unset, which cppcheck
// 2.22 takes for a member without an initializer.
struct Dispositions {
	static constexpr std::size_t room = 320;
	// cppcheck-suppress uninitMemberVarNoCtor
	alignas(std::max_align_t) std::array<unsigned char, room> bytes;
};

// How a backend keeps them there: each signal it absorbs with the disposition it
// found, in the backend's own struct sigaction.
// Both members are written by the backend before either is read; cppcheck 2.22
// asks for an initializer that would only zero them first.
template <typename Action> struct Kept {
	// cppcheck-suppress uninitMemberVarNoCtor
	int signal;
	Action before;
};
template <typename Action> using Found = std::array<Kept<Action>, 2>;

// Begins the records of the two signals in the room of found. The rest of the
// room is never read. The records are written through the room's address,
// which cppcheck 2.17 does not follow.
// cppcheck-suppress constParameterReference
template <typename Action> Found<Action> &keep(Dispositions &found, int first, int second) noexcept
{
	static_assert(sizeof(Found<Action>) <= Dispositions::room);
	return *new (found.bytes.data())
		Found<Action>{{{.signal = first, .before = {}}, {.signal = second, .before = {}}}};
}

// The records that keep began in the room of found.
template <typename Action> const Found<Action> &kept(const Dispositions &found) noexcept
{
	// The room is aligned for any object, but its bytes' pointer is not: it goes
	// through void *, which -Wcast-align lets pass on processors that require
	// aligned access (riscv, 32-bit Arm).
	const void *records = found.bytes.data();
	return *std::launder(static_cast<const Found<Action> *>(records));
}

// Gives SIGPIPE and SIGIO a handler that does nothing, with an empty mask and no
// flags but the restorer that a processor's kernel may require (SA_RESTORER on
// x86-64), and returns the dispositions they had. A write to a pipe whose reader is
// gone then fails instead of killing the process, and a stray SIGIO is absorbed.
// SA_RESTART stays off because the writes repeat interrupted calls themselves, as
// they must anyway for a signal that arrives before anything is transferred.
[[nodiscard]] Dispositions absorb_signals() noexcept;
// Puts back the dispositions that absorb_signals found.
void restore_signals(const Dispositions &found) noexcept;

}
