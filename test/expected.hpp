#pragma once

#include <string>

// The replies and failure lines of this build, spelled out byte for byte.
namespace vandril::test {

inline const std::string version_reply = "vandril 0.0.10\n";
inline const std::string help_reply =
	"vandril 0.0.10\n"
	"usage: vandril [--version|-V] [--help|-h]\n"
	"(daemon runtime lands in later tiers \xE2\x80\x94 see docs/METHODOLOGY.md)\n";
inline const std::string status_reply =
	"vandril 0.0.10: daemon runtime not yet implemented (crypto tier in progress)\n";

inline const std::string plain_failure = "error: WriteFailed\n";
inline const std::string escaped_failure =
	"\x1b[31m\x1b[1merror\x1b[0m\x1b[2m\x1b[1m: \x1b[0mWriteFailed\n";

}
