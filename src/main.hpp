#pragma once

#include "failure.hpp"
#include "sys.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace vandril {

// Every reply is the name and a space, then the version, then one of these tails.
inline constexpr std::string_view reply_head = "vandril ";
inline constexpr std::string_view version_tail = "\n";
// The dash is U+2014 EM DASH, spelled as its UTF-8 bytes so that the execution
// character set can't change it.
inline constexpr std::string_view help_tail =
	"\n"
	"usage: vandril [--version|-V] [--help|-h]\n"
	"(daemon runtime lands in later tiers \xE2\x80\x94 see docs/METHODOLOGY.md)\n";
inline constexpr std::string_view status_tail =
	": daemon runtime not yet implemented (crypto tier in progress)\n";

enum class Reply : unsigned char { version, help, status };

// The reply that the arguments ask for; args[0], the program path, is never examined.
Reply select_reply(std::span<const char *const> args) noexcept;

std::string_view tail(Reply reply) noexcept;

// Writes all of bytes to the sink, continuing short writes and repeating
// interrupted ones; any other refusal is final.
Outcome write_all(sys::Sink sink, std::span<const char> bytes) noexcept;

// Collects bytes and hands them to the sink when full or flushed, so that a
// reply that fits leaves in a single write.
class OutBuf {
public:
	static constexpr std::size_t capacity = 1024;

	// Only the bytes that put placed are read, so the rest is left unset.
	// cppcheck-suppress uninitMemberVar
	explicit OutBuf(sys::Sink sink) noexcept : sink_{sink} {} // NOLINT(*-member-init)

	Outcome put(std::string_view text) noexcept;
	// Places the pieces in order, stopping at the first failure.
	Outcome put_all(std::span<const std::string_view> pieces) noexcept;
	Outcome flush() noexcept;

private:
	sys::Sink sink_;
	std::size_t used_ = 0;
	std::array<char, capacity> bytes_;
};

// The program's own logic: one reply on standard output, or the failure that
// prevented it.
Outcome main(std::span<const char *const> args) noexcept;

}
