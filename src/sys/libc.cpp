/*
 * Provides the system calls through the C library. absorb_signals stores the old dispositions
 * inside the Dispositions it returns, and restore_signals reads them back from there, so it needs
 * a value that absorb_signals filled.
 */
#include "sys.hpp"

#include <array>
#include <cerrno>
#include <signal.h> // NOLINT(*-deprecated-headers): sigaction is POSIX, not C++.
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vandril::sys {

Written writev(int fd, std::span<const char> bytes) noexcept
{
	// writev(2) only reads through iov_base, which POSIX declares without const.
	const iovec vector{.iov_base = const_cast<char *>(bytes.data()), // NOLINT(*-const-cast)
		.iov_len = bytes.size()};
	const ssize_t n = ::writev(fd, &vector, 1);
	// A negative result carries its reason in errno; otherwise n is the count accepted, which may
	// be short.
	if (n < 0)
		return {.count = 0, .error = errno};
	return {.count = static_cast<std::size_t>(n), .error = 0};
}

bool is_terminal(int fd) noexcept
{
	struct winsize size{};
	return ::ioctl(fd, TIOCGWINSZ, &size) == 0; // NOLINT(*-vararg): ioctl(2) is variadic
}

namespace {

void absorb(int /*signal*/) {}

}

Dispositions absorb_signals() noexcept
{
	struct sigaction action{};
	action.sa_handler = absorb;
	sigemptyset(&action.sa_mask);
	action.sa_flags = 0;
	Dispositions found{};
	// before is a reference into found, so sigaction writes the old disposition straight into the
	// result.
	for (auto &[signal, before] : keep<struct sigaction>(found, SIGPIPE, SIGIO))
		::sigaction(signal, &action, &before);
	return found;
}

void restore_signals(const Dispositions &found) noexcept
{
	for (const auto &[signal, before] : kept<struct sigaction>(found))
		::sigaction(signal, &before, nullptr);
}

}
