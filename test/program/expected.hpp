#pragma once

#include <string>

// The replies and failure lines of this build, spelled out byte for byte. The
// version is project()'s, which CMake gives as a definition of its own rather
// than through the program's settings module, so that the tests see a version
// that the module's template gets wrong.
#ifndef VANDRIL_PROJECT_VERSION
#error "VANDRIL_PROJECT_VERSION, project()'s version, is defined by the tests' build"
#endif

namespace vandril::test {

inline const std::string version = VANDRIL_PROJECT_VERSION;
inline const std::string version_reply = "vandril " VANDRIL_PROJECT_VERSION "\n";
inline const std::string help_reply =
	"vandril " VANDRIL_PROJECT_VERSION "\n"
	"usage: vandril [--version|-V] [--help|-h]\n"
	"(daemon runtime lands in later tiers \xE2\x80\x94 see docs/METHODOLOGY.md)\n";
inline const std::string status_reply =
	"vandril " VANDRIL_PROJECT_VERSION
	": daemon runtime not yet implemented (crypto tier in progress)\n";

inline const std::string plain_failure = "error: WriteFailed\n";
inline const std::string escaped_failure =
	"\x1b[31m\x1b[1merror\x1b[0m\x1b[2m\x1b[1m: \x1b[0mWriteFailed\n";

}
