#pragma once

#include <optional>
#include <string_view>

namespace vandril {

// The ways a run can fail. The process frame prints the name and sets the exit status.
enum class Failure : unsigned char {
	WriteFailed,
};

constexpr std::string_view name(Failure failure) noexcept
{
	// Literals of known length: no strlen at run time, even unoptimised.
	using namespace std::string_view_literals;
	switch (failure) {
	case Failure::WriteFailed:
		return "WriteFailed"sv;
	}
	return "UnknownFailure"sv;
}

// Success, or the failure that stopped the work.
class [[nodiscard]] Outcome {
public:
	constexpr Outcome() noexcept = default;
	// A failure is an outcome, so it converts without ceremony.
	// cppcheck-suppress noExplicitConstructor
	constexpr Outcome(Failure failure) noexcept : failure_{failure} {}

	[[nodiscard]] constexpr bool ok() const noexcept { return !failure_.has_value(); }
	// Only meaningful when the outcome is not ok.
	[[nodiscard]] constexpr Failure failure() const noexcept
	{
		return failure_.value_or(Failure::WriteFailed);
	}

private:
	std::optional<Failure> failure_;
};

inline constexpr Outcome success{};

}
