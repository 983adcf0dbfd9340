#include "main.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

namespace vandril {

Reply select_reply(std::span<const char *const> args) noexcept
{
	if (!args.empty())
		args = args.subspan(1);
	for (const char *const raw : args) {
		const std::string_view arg{raw};
		if (arg == "--version" || arg == "-V")
			return Reply::version;
		if (arg == "--help" || arg == "-h")
			return Reply::help;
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

std::optional<Failure> write_all(sys::Sink sink, std::span<const char> bytes) noexcept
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
	return std::nullopt;
}

std::optional<Failure> OutBuf::put(std::string_view text) noexcept
{
	while (text.size() > capacity - used_) {
		const std::size_t room = capacity - used_;
		std::copy_n(text.data(), room, bytes_.data() + used_);
		used_ = capacity;
		text.remove_prefix(room);
		if (auto failure = flush())
			return failure;
	}
	std::copy_n(text.data(), text.size(), bytes_.data() + used_);
	used_ += text.size();
	return std::nullopt;
}

std::optional<Failure> OutBuf::put_all(std::span<const std::string_view> pieces) noexcept
{
	for (const std::string_view piece : pieces) {
		// cppcheck-suppress useStlAlgorithm ; any_of would drop the failure returned here
		if (auto failure = put(piece))
			return failure;
	}
	return std::nullopt;
}

std::optional<Failure> OutBuf::flush() noexcept
{
	const std::span<const char> pending{bytes_.data(), used_};
	used_ = 0;
	return write_all(sink_, pending);
}

std::optional<Failure> main(
	std::span<const char *const> args, sys::Sink out, std::string_view version) noexcept
{
	OutBuf out_buf{out};
	const std::array<std::string_view, 3> pieces{reply_head, version, tail(select_reply(args))};
	if (auto failure = out_buf.put_all(pieces))
		return failure;
	return out_buf.flush();
}

}
