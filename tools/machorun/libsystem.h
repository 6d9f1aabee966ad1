/* The runner's own libSystem: the routines and data a Darwin program
   imports from /usr/lib/libSystem.B.dylib, each written from Darwin's
   documented behaviour over the Linux system calls. */
#ifndef MACHORUN_LIBSYSTEM_H
#define MACHORUN_LIBSYSTEM_H

/* The runner's exit status when it cannot load or run a program (not 126
   or 127, which test tools take for a command that could not start). */
enum { machorun_failure = 125 };

/* The address of the routine or data of that Mach-O name (with its "_"),
   or NULL when the layer has none. */
void *libsystem_lookup(const char *name);

/* The program's arguments and environment, for _NSGetArgc and the like. */
void libsystem_set_arguments(int argc, char **argv, char **envp);

/* A terminator of an image, run by exit, the last one added first. */
void libsystem_add_terminator(void (*terminator)(void));

/* exit: runs the terminators and ends the process. */
_Noreturn void darwin_exit(int status);

/* The Darwin errno of a Linux one. */
int darwin_errno_of(int linux_errno);

/* Sets the program's errno (what ___error points to); returns -1. */
int darwin_fail(int darwin_errno);

/* The routines of signals.c and blocks.c. */
int darwin_sigaction(int sig, const void *act, void *oact);
int darwin_sigaltstack(const void *ss, void *oss);
void *darwin_Block_copy(const void *block);
void darwin_Block_release(const void *block);
extern void *darwin_NSConcreteGlobalBlock[32];
extern void *darwin_NSConcreteStackBlock[32];

#endif
