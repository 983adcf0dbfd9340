#include "frame.hpp"

#include "main.hpp"
#include "sys.hpp"

#include <array>

namespace vandril {

namespace {

bool has_variable(const char *const *envp, std::string_view name) noexcept
{
	if (envp == nullptr)
		return false;
	// NOLINTNEXTLINE(*-pointer-arithmetic): the environment is a null-terminated array.
	for (; *envp != nullptr; ++envp) {
		const std::string_view entry{*envp};
		if (entry.size() > name.size() && entry.starts_with(name) &&
			entry[name.size()] == '=')
			return true;
	}
	return false;
}

// NO_COLOR turns colour off and CLICOLOR_FORCE on, each by its mere presence;
// standard error is asked whether it is a terminal only when neither decides.
Colour decide_colour(const char *const *envp) noexcept
{
	if (has_variable(envp, "NO_COLOR"))
		return Colour::plain;
	if (has_variable(envp, "CLICOLOR_FORCE"))
		return Colour::escape;
	return sys::is_terminal(2) ? Colour::escape : Colour::plain;
}

}

void ErrorLog::report(Failure failure) noexcept
{
	if (!colour_)
		colour_ = decide_colour(envp_);
	const bool escape = *colour_ == Colour::escape;
	const std::array<std::string_view, 7> pieces{
		escape ? escape_label : "",
		error_label,
		escape ? escape_separator : "",
		error_separator,
		escape ? escape_reset : "",
		name(failure),
		"\n",
	};
	// The line is far shorter than the buffer, so it is assembled whole and leaves
	// in one write. Nothing is left to report a failure of that write to.
	OutBuf line{sys::standard_error};
	if (!line.put_all(pieces))
		(void)line.flush();
}

int frame(std::span<const char *const> args, const char *const *envp) noexcept
{
	const sys::Dispositions saved = sys::absorb_signals();
	const std::optional<Failure> failure = main(args);
	if (failure)
		ErrorLog{envp}.report(*failure);
	sys::restore_signals(saved);
	return failure ? 1 : 0;
}

}
