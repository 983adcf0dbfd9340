/* The system calls vandril makes on success, through the static C library. */
#include <signal.h>
#include <string.h>
#include <unistd.h>

static void absorb(int signal)
{
	(void)signal;
}

int main(void)
{
	static const char reply[] =
		"vandril 0.0.10: daemon runtime not yet implemented (crypto tier in progress)\n";
	struct sigaction action, old_pipe, old_io;
	memset(&action, 0, sizeof action);
	action.sa_handler = absorb;
	sigemptyset(&action.sa_mask);
	sigaction(SIGPIPE, &action, &old_pipe);
	sigaction(SIGIO, &action, &old_io);
	int status = write(1, reply, sizeof reply - 1) == sizeof reply - 1 ? 0 : 1;
	sigaction(SIGPIPE, &old_pipe, NULL);
	sigaction(SIGIO, &old_io, NULL);
	return status;
}
