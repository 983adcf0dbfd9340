#pragma once

#include <string_view>

namespace vandril {

// What follows prefix in the NUL-terminated text, or nullptr if the text doesn't
// start with it. It reads no further than the first difference, so the length of
// an argument or an environment entry never matters, and no strlen is needed.
constexpr const char *after(const char *text, std::string_view prefix) noexcept
{
	for (const char c : prefix) {
		if (*text != c)
			return nullptr;
		++text; // NOLINT(*-pointer-arithmetic): walking a C string.
	}
	return text;
}

// Whether the NUL-terminated text is word, byte for byte.
constexpr bool is(const char *text, std::string_view word) noexcept
{
	const char *rest = after(text, word);
	return rest != nullptr && *rest == '\0';
}

}
