#include "frame.hpp"

#include <cstddef>

// The C library starts the process and calls this.
int main(int argc, char **argv, char **envp)
{
	return vandril::frame({argv, static_cast<std::size_t>(argc)}, envp);
}
