#pragma once

#include "failure.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace vandril {

inline constexpr std::string_view error_label = "error";
inline constexpr std::string_view error_separator = ": ";
inline constexpr std::string_view escape_label = "\x1b[31m\x1b[1m";
inline constexpr std::string_view escape_separator = "\x1b[0m\x1b[2m\x1b[1m";
inline constexpr std::string_view escape_reset = "\x1b[0m";

enum class Colour : unsigned char { plain, escape };

// The failure line on standard error. Its colour is decided on first use and kept.
class ErrorLog {
public:
	explicit ErrorLog(const char *const *envp) noexcept : envp_{envp} {}

	// Best effort: there is nowhere left to report a failure to write this line.
	void report(Failure failure) noexcept;

private:
	const char *const *envp_;
	std::optional<Colour> colour_;
};

// The process from entry to exit status.
int frame(std::span<const char *const> args, const char *const *envp) noexcept;

}
