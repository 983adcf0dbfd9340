/* The system calls vandril makes on success, through the static C library.
 * VANDRIL_REPLY is its status reply, as test/replies.txt gives it, which
 * bench/startup passes in. */
#include <signal.h>
#include <string.h>
#include <sys/uio.h>

static void absorb(int signal)
{
	(void)signal;
}

int main(void)
{
	static char reply[] = VANDRIL_REPLY;
	const struct iovec vector = {reply, sizeof reply - 1};
	struct sigaction action, old_pipe, old_io;
	memset(&action, 0, sizeof action);
	action.sa_handler = absorb;
	sigemptyset(&action.sa_mask);
	sigaction(SIGPIPE, &action, &old_pipe);
	sigaction(SIGIO, &action, &old_io);
	int status = writev(1, &vector, 1) == (ssize_t)(sizeof reply - 1) ? 0 : 1;
	sigaction(SIGPIPE, &old_pipe, NULL);
	sigaction(SIGIO, &old_io, NULL);
	return status;
}
