#pragma once

namespace vandril {

// Whether the NUL-terminated texts are the same, byte for byte.
constexpr bool same(const char *text, const char *word) noexcept
{
	// NOLINTBEGIN(*-pointer-arithmetic): walking C strings.
	for (; *text == *word; ++text, ++word) {
		if (*text == '\0')
			return true;
	}
	// NOLINTEND(*-pointer-arithmetic)
	return false;
}

// The value as the optimiser sees it past an empty asm statement: any value of its
// type. A table reached through such an address, or a loop run so many times, is
// one loop in the code, where a compiler that knows the contents and the count
// lays out a copy of the loop for each entry and letter, and how many copies, and
// how wide, differs from compiler to compiler and release to release. The code
// that runs once must stay within a page with every one of them.
template <typename T> T opaque(T value) noexcept
{
	asm("" : "+r"(value));
	return value;
}

}
