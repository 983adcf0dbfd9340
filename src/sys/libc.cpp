#include "sys.hpp"

#include <array>
#include <cerrno>
#include <signal.h> // NOLINT(*-deprecated-headers): sigaction is POSIX, not C++.
#include <sys/ioctl.h>
#include <unistd.h>

namespace vandril::sys {

Written write(int fd, std::span<const char> bytes) noexcept
{
	const ssize_t n = ::write(fd, bytes.data(), bytes.size());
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

// A signal that the program absorbs, and what it found in place.
struct Kept {
	int signal;
	struct sigaction before;
};

// The process has one frame, run once: what it found is kept here until it puts
// it back.
// NOLINTNEXTLINE(*-avoid-non-const-global-variables)
std::array<Kept, 2> kept{{{.signal = SIGPIPE, .before = {}}, {.signal = SIGIO, .before = {}}}};

void absorb(int /*signal*/) {}

}

void absorb_signals() noexcept
{
	struct sigaction action{};
	action.sa_handler = absorb;
	sigemptyset(&action.sa_mask);
	action.sa_flags = 0;
	for (Kept &k : kept)
		::sigaction(k.signal, &action, &k.before);
}

void restore_signals() noexcept
{
	for (const Kept &k : kept)
		::sigaction(k.signal, &k.before, nullptr);
}

}
