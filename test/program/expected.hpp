#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

// The replies and failure lines of this build, byte for byte, as test/replies.txt
// gives them apart from the program's code, which every other check of the
// replies reads too. The version is project()'s, which CMake gives as a
// definition of its own rather than through the program's settings module, so
// that the tests see a version that the module's template gets wrong.
#ifndef VANDRIL_PROJECT_VERSION
#error "VANDRIL_PROJECT_VERSION, project()'s version, is defined by the tests' build"
#endif
#ifndef VANDRIL_REPLIES
#error "VANDRIL_REPLIES, the path of test/replies.txt, is defined by the tests' build"
#endif

namespace vandril::test {

inline const std::string version = VANDRIL_PROJECT_VERSION;

// The text that the table's rows of that name give, each row a line. A table
// that gives none ends the tests before any runs, since no case could pass.
inline std::string table_text(std::string_view name)
{
	constexpr std::string_view placeholder = "{version}";
	std::ifstream table{VANDRIL_REPLIES};
	std::string row;
	std::string text;
	while (std::getline(table, row)) {
		const auto gap = row.find(' ');
		if (gap != name.size() || row.compare(0, gap, name) != 0) {
			continue;
		}
		std::string line = row.substr(row.find_first_not_of(' ', gap));
		for (auto at = line.find(placeholder); at != std::string::npos;
			at = line.find(placeholder, at)) {
			line.replace(at, placeholder.size(), version);
			at += version.size();
		}
		text += line + '\n';
	}
	if (text.empty()) {
		std::fprintf(stderr, "%s gives no text %.*s\n", VANDRIL_REPLIES,
			static_cast<int>(name.size()), name.data());
		std::abort();
	}
	return text;
}

inline const std::string version_reply = table_text("version");
inline const std::string help_reply = table_text("help");
inline const std::string status_reply = table_text("status");
inline const std::string plain_failure = table_text("failure");
// The failure line as a terminal receives it, in its escape codes, which the
// table does not spell.
inline const std::string escaped_failure =
	"\x1b[31m\x1b[1merror\x1b[0m\x1b[2m\x1b[1m: \x1b[0mWriteFailed\n";

}
