#include "main.hpp"

#include <gtest/gtest.h>
#include <span>

// Reply selection on argument vectors that a process of this kernel never sees.
namespace vandril {
namespace {

// Linux has given a process started with no arguments at all an empty program
// path since 5.18; older kernels, and other systems through the C library, pass
// the empty vector itself. The vector here is empty but has words after its end,
// which a selection that skipped the program path regardless would read.
TEST(Selection, EmptyArgumentVectorGivesTheStatusReply)
{
	const char *const words[] = {"vandril", "--help", "-V"};
	EXPECT_EQ(select_reply(std::span<const char *const>{words, 0}), Reply::status);
	EXPECT_EQ(select_reply({}), Reply::status);
}

}
}
