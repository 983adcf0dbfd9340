#include "frame.hpp"

#include "failure.hpp"
#include "main.hpp"
#include "sys.hpp"
#include "text.hpp"

#include <array>
#include <string_view>

namespace vandril {

using namespace std::string_view_literals;

namespace {

constexpr std::string_view error_label = "error";
constexpr std::string_view error_separator = ": ";
constexpr std::string_view escape_label = "\x1b[31m\x1b[1m";
constexpr std::string_view escape_separator = "\x1b[0m\x1b[2m\x1b[1m";
constexpr std::string_view escape_reset = "\x1b[0m";

// This and wants_colour are kept out of line: inlined, GCC copies the failure
// line's assembly once for each way the colour is decided, and one copy is what
// keeps the image's code within a page.
[[gnu::noinline]] bool has_variable(const char *const *envp, std::string_view name) noexcept
{
	if (envp == nullptr)
		return false;
	// NOLINTNEXTLINE(*-pointer-arithmetic): the environment is a null-terminated array.
	for (; *envp != nullptr; ++envp) {
		const char *rest = after(*envp, name);
		if (rest != nullptr && *rest == '=')
			return true;
	}
	return false;
}

// NO_COLOR turns colour off and CLICOLOR_FORCE on, each by its mere presence;
// standard error is asked whether it is a terminal only when neither decides.
[[gnu::noinline]] bool wants_colour(const char *const *envp) noexcept
{
	if (has_variable(envp, "NO_COLOR"sv))
		return false;
	if (has_variable(envp, "CLICOLOR_FORCE"sv))
		return true;
	return sys::is_terminal(2);
}

// The failure line on standard error. It is written at most once per process, so
// the colour is decided here, once. Nothing is left to report a failure of this
// write to. Kept out of line, so that its buffer is not on the stack while main
// runs with its own.
[[gnu::noinline]] void report(Failure failure, const char *const *envp) noexcept
{
	const bool escape = wants_colour(envp);
	const std::array<std::string_view, 7> pieces{
		escape ? escape_label : ""sv,
		error_label,
		escape ? escape_separator : ""sv,
		error_separator,
		escape ? escape_reset : ""sv,
		name(failure),
		"\n"sv,
	};
	// The line is far shorter than the buffer, so it is assembled whole and
	// leaves in one write.
	OutBuf line{sys::standard_error};
	if (line.put_all(pieces).ok())
		(void)line.flush();
}

}

int frame(std::span<const char *const> args, const char *const *envp) noexcept
{
	const sys::Dispositions found = sys::absorb_signals();
	const Outcome outcome = main(args);
	if (!outcome.ok())
		report(outcome.failure(), envp);
	sys::restore_signals(found);
	return outcome.ok() ? 0 : 1;
}

}
