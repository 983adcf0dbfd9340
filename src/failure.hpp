#pragma once

#include <string_view>

namespace vandril {

// The ways a run can fail. The process frame prints the name and sets the exit status.
enum class Failure : unsigned char {
	WriteFailed,
};

constexpr std::string_view name(Failure failure) noexcept
{
	switch (failure) {
	case Failure::WriteFailed:
		return "WriteFailed";
	}
	return "UnknownFailure";
}

}
