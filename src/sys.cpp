/*
 * Wraps the C library's calls for writing, probing for a terminal and swapping the SIGPIPE and
 * SIGIO handlers, with errors returned as values.
 */
#include "sys.hpp"

#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vandril::sys {

Written write(int fd, std::span<const char> bytes) noexcept
{
	const ssize_t n = ::write(fd, bytes.data(), bytes.size());
	// errno has a meaning only after a failed call, so it is read just here.
	if (n < 0)
		return {0, errno};
	return {static_cast<std::size_t>(n), 0};
}

bool is_terminal(int fd) noexcept
{
	// The size is discarded; only the request's success counts.
	struct winsize size {};
	return ::ioctl(fd, TIOCGWINSZ, &size) == 0; // NOLINT(*-vararg): ioctl(2) is variadic
}

namespace {

void absorb(int /*signal*/) {}

struct sigaction absorb_signal(int signal) noexcept
{
	struct sigaction action {};
	action.sa_handler = absorb;
	sigemptyset(&action.sa_mask);
	action.sa_flags = 0;
	struct sigaction previous {};
	::sigaction(signal, &action, &previous);
	return previous;
}

}

Dispositions absorb_signals() noexcept
{
	return {absorb_signal(SIGPIPE), absorb_signal(SIGIO)};
}

void restore_signals(const Dispositions &saved) noexcept
{
	::sigaction(SIGPIPE, &saved.pipe, nullptr);
	::sigaction(SIGIO, &saved.io, nullptr);
}

}
