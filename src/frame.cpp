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

// The failure line's lead, plain or coloured: the label "error" red and bold, the
// separator dim and bold, then the terminal's normal style for the name. Chosen
// between as literals, they are addresses within the code's own page; as two
// objects, each would be a record of an address for start-up to relocate.
std::string_view lead(bool coloured) noexcept
{
	if (coloured)
		return "\x1b[31m\x1b[1m"
		       "error"
		       "\x1b[0m\x1b[2m\x1b[1m"
		       ": "
		       "\x1b[0m"sv;
	return "error: "sv;
}

// Whether the variable is named wanted, whatever its value. The name is read
// through an opaque address, so that the comparison is one loop for both names.
bool is_named(const char *variable, const char *wanted) noexcept
{
	// NOLINTBEGIN(*-pointer-arithmetic): walking C strings.
	for (wanted = opaque(wanted); *wanted != '\0'; ++wanted, ++variable) {
		if (*variable != *wanted)
			return false;
	}
	// NOLINTEND(*-pointer-arithmetic)
	return *variable == '=';
}

// NO_COLOR turns colour off and CLICOLOR_FORCE on, each by its mere presence, and
// NO_COLOR wins; standard error is asked whether it is a terminal only when
// neither decides. It and report are the failure's path, which a run takes only
// when its reply could not be written: cold, so that the compilers lay it out for
// size, out of line and unaligned.
[[gnu::noinline, gnu::cold]] bool wants_colour(const char *const *envp) noexcept
{
	bool forced = false;
	// NOLINTNEXTLINE(*-pointer-arithmetic): the environment is a null-terminated array.
	for (; envp != nullptr && *envp != nullptr; ++envp) {
		if (is_named(*envp, "NO_COLOR"))
			return false;
		forced = forced || is_named(*envp, "CLICOLOR_FORCE");
	}
	return forced || sys::is_terminal(2);
}

// The failure line on standard error. It is written at most once per process, so
// the colour is decided here, once. Nothing is left to report a failure of this
// write to. Kept out of line, so that its buffer is not on the stack while main
// runs with its own.
[[gnu::noinline, gnu::cold]] void report(Failure failure, const char *const *envp) noexcept
{
	const std::array<std::string_view, 3> pieces{
		lead(wants_colour(envp)), name(failure), "\n"sv};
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
