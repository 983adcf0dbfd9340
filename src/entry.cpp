/*
 * Hands the arguments and environment to frame and returns its result.
 */
#include "frame.hpp"

#include <cstddef>

int main(int argc, char **argv, char **envp)
{
	return vandril::frame({argv, static_cast<std::size_t>(argc)}, envp);
}
