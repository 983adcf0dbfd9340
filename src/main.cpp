#include "main.hpp"

#include "options.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

namespace vandril {

using namespace std::string_view_literals;

// The longest reply fits the buffer, so it leaves in one write.
static_assert(reply_head.size() + options::version.size() +
		std::max({version_tail.size(), help_tail.size(), status_tail.size()}) <=
	OutBuf::capacity);

namespace {

// The recognised arguments, each in a row of its own ended by NULs, and the reply
// that each asks for.
constexpr std::size_t word_room = 10;
constexpr std::array<std::array<char, word_room>, 4> words{
	{{"--version"}, {"-V"}, {"--help"}, {"-h"}}};
constexpr std::array<Reply, words.size()> replies{
	Reply::version, Reply::version, Reply::help, Reply::help};

}

Reply select_reply(std::span<const char *const> args) noexcept
{
	if (!args.empty())
		args = args.subspan(1);
	const auto *const rows = opaque(words.data());
	for (const char *const arg : args) {
		for (std::size_t i = 0, count = opaque(words.size()); i < count; ++i) {
			if (same(arg, rows[i].data())) // NOLINT(*-pointer-arithmetic)
				return replies[i]; // NOLINT(*-constant-array-index)
		}
	}
	return Reply::status;
}

std::string_view tail(Reply reply) noexcept
{
	switch (reply) {
	case Reply::version:
		return version_tail;
	case Reply::help:
		return help_tail;
	case Reply::status:
		break;
	}
	return status_tail;
}

// Kept out of line, where GCC would copy it into each of its callers: one copy
// is what keeps the image's code within a page.
[[gnu::noinline]] Outcome write_all(sys::Sink sink, std::span<const char> bytes) noexcept
{
	while (!bytes.empty()) {
		const sys::Written written = sink.write(sink.fd, bytes);
		if (written.error == EINTR)
			continue;
		// A write that accepts nothing without an error would be retried forever.
		if (written.error != 0 || written.count == 0)
			return Failure::WriteFailed;
		bytes = bytes.subspan(written.count);
	}
	return success;
}

// A byte at a time: the replies are a few dozen bytes, and a loop of block copies,
// as a compiler lays it out, is many times the size of this one. Kept out of
// line, where a compiler would copy it into its callers, once for each piece.
[[gnu::noinline]] Outcome OutBuf::put(std::string_view text) noexcept
{
	for (const char c : text) {
		if (used_ == capacity) {
			if (const Outcome flushed = flush(); !flushed.ok())
				return flushed;
		}
		bytes_[used_++] = c; // NOLINT(*-constant-array-index): used_ < capacity here.
	}
	return success;
}

Outcome OutBuf::put_all(std::span<const std::string_view> pieces) noexcept
{
	for (const std::string_view piece : pieces) {
		if (const Outcome placed = put(piece); !placed.ok())
			return placed;
	}
	return success;
}

Outcome OutBuf::flush() noexcept
{
	const std::span<const char> pending{bytes_.data(), used_};
	// Reset before the write, so the buffer is empty even when the write fails; pending keeps the
	// old length.
	used_ = 0;
	return write_all(sink_, pending);
}

Outcome main(std::span<const char *const> args) noexcept
{
	OutBuf out_buf{sys::standard_output};
	const std::array<std::string_view, 3> pieces{
		reply_head, options::version, tail(select_reply(args))};
	if (const Outcome placed = out_buf.put_all(pieces); !placed.ok())
		return placed;
	return out_buf.flush();
}

}
