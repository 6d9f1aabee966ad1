/* Darwin's numbers and records on arm64, as its C library documents them
   and programs compiled for it use them: the values differ from Linux's,
   and the routines of libsystem.c and signals.c translate between the two. */
#ifndef MACHORUN_DARWIN_H
#define MACHORUN_DARWIN_H

#include <stddef.h>
#include <stdint.h>

/* errno values. */
enum {
  D_EPERM = 1, D_ENOENT = 2, D_ESRCH = 3, D_EINTR = 4, D_EIO = 5, D_ENXIO = 6, D_E2BIG = 7,
  D_ENOEXEC = 8, D_EBADF = 9, D_ECHILD = 10, D_EDEADLK = 11, D_ENOMEM = 12, D_EACCES = 13,
  D_EFAULT = 14, D_ENOTBLK = 15, D_EBUSY = 16, D_EEXIST = 17, D_EXDEV = 18, D_ENODEV = 19,
  D_ENOTDIR = 20, D_EISDIR = 21, D_EINVAL = 22, D_ENFILE = 23, D_EMFILE = 24, D_ENOTTY = 25,
  D_ETXTBSY = 26, D_EFBIG = 27, D_ENOSPC = 28, D_ESPIPE = 29, D_EROFS = 30, D_EMLINK = 31,
  D_EPIPE = 32, D_EDOM = 33, D_ERANGE = 34, D_EAGAIN = 35, D_EINPROGRESS = 36, D_EALREADY = 37,
  D_ENOTSOCK = 38, D_ENOTSUP = 45, D_ETIMEDOUT = 60, D_ECONNREFUSED = 61, D_ELOOP = 62,
  D_ENAMETOOLONG = 63, D_ENOTEMPTY = 66, D_EDQUOT = 69, D_ESTALE = 70, D_ENOLCK = 77,
  D_ENOSYS = 78, D_EOVERFLOW = 84, D_ECANCELED = 89, D_EILSEQ = 92,
};

/* open flags. */
enum {
  D_O_ACCMODE = 0x3,
  D_O_NONBLOCK = 0x4,
  D_O_APPEND = 0x8,
  D_O_SYNC = 0x80,
  D_O_NOFOLLOW = 0x100,
  D_O_CREAT = 0x200,
  D_O_TRUNC = 0x400,
  D_O_EXCL = 0x800,
  D_O_NOCTTY = 0x20000,
  D_O_DIRECTORY = 0x100000,
  D_O_DSYNC = 0x400000,
  D_O_CLOEXEC = 0x1000000,
};

/* The directory of the *at routines that stands for the current one, and
   unlinkat's flag for directories. */
enum { D_AT_FDCWD = -2, D_AT_REMOVEDIR = 0x80 };

/* lseek: SEEK_SET, SEEK_CUR and SEEK_END as everywhere; holes and data
   the other way round from Linux. */
enum { D_SEEK_HOLE = 3, D_SEEK_DATA = 4 };

/* mmap flags (the protections are the same on both systems). */
enum {
  D_MAP_SHARED = 0x1,
  D_MAP_PRIVATE = 0x2,
  D_MAP_FIXED = 0x10,
  D_MAP_NORESERVE = 0x40,
  D_MAP_HASSEMAPHORE = 0x200,
  D_MAP_NOCACHE = 0x400,
  D_MAP_JIT = 0x800,
  D_MAP_ANON = 0x1000,
};

/* Signals. */
enum {
  D_SIGHUP = 1, D_SIGINT = 2, D_SIGQUIT = 3, D_SIGILL = 4, D_SIGTRAP = 5, D_SIGABRT = 6,
  D_SIGEMT = 7, D_SIGFPE = 8, D_SIGKILL = 9, D_SIGBUS = 10, D_SIGSEGV = 11, D_SIGSYS = 12,
  D_SIGPIPE = 13, D_SIGALRM = 14, D_SIGTERM = 15, D_SIGURG = 16, D_SIGSTOP = 17, D_SIGTSTP = 18,
  D_SIGCONT = 19, D_SIGCHLD = 20, D_SIGTTIN = 21, D_SIGTTOU = 22, D_SIGIO = 23, D_SIGXCPU = 24,
  D_SIGXFSZ = 25, D_SIGVTALRM = 26, D_SIGPROF = 27, D_SIGWINCH = 28, D_SIGINFO = 29,
  D_SIGUSR1 = 30, D_SIGUSR2 = 31,
  D_NSIG = 32,
};

/* sigaction flags, sigaltstack flags and the smallest signal stack. */
enum {
  D_SA_ONSTACK = 0x1,
  D_SA_RESTART = 0x2,
  D_SA_RESETHAND = 0x4,
  D_SA_NOCLDSTOP = 0x8,
  D_SA_NODEFER = 0x10,
  D_SA_NOCLDWAIT = 0x20,
  D_SA_SIGINFO = 0x40,
  D_SS_ONSTACK = 0x1,
  D_SS_DISABLE = 0x4,
  D_MINSIGSTKSZ = 32768,
};

/* The kinds of SIGFPE (si_code). */
enum {
  D_FPE_FLTDIV = 1, D_FPE_FLTOVF = 2, D_FPE_FLTUND = 3, D_FPE_FLTRES = 4, D_FPE_FLTINV = 5,
  D_FPE_FLTSUB = 6, D_FPE_INTDIV = 7, D_FPE_INTOVF = 8,
};

/* The Mach exception a fault stands for, in the exception state. */
enum { D_EXC_BAD_ACCESS = 1, D_EXC_BAD_INSTRUCTION = 2, D_EXC_ARITHMETIC = 3 };

typedef uint32_t darwin_sigset;

/* sigaction as the C library takes it: the handler, the mask of one word,
   the flags (the system's own return trampoline is the library's). */
struct darwin_sigaction {
  void *handler;
  darwin_sigset mask;
  int32_t flags;
};

/* stack_t: the size before the flags. */
struct darwin_stack {
  void *sp;
  size_t size;
  int32_t flags;
};

/* siginfo_t (its fields named without the si_ that Linux's headers take
   for macros). */
struct darwin_siginfo {
  int32_t signo;
  int32_t error;
  int32_t code;
  int32_t pid;
  uint32_t uid;
  int32_t status;
  void *addr;
  void *value;
  int64_t band;
  uint64_t pad[7];
};

struct darwin_exception_state {
  uint64_t far; /* the fault address */
  uint32_t esr; /* the exception syndrome */
  uint32_t exception;
};

/* The general registers; fp and lr are x29 and x30. */
struct darwin_thread_state {
  uint64_t x[29];
  uint64_t fp;
  uint64_t lr;
  uint64_t sp;
  uint64_t pc;
  uint32_t cpsr;
  uint32_t pad;
};

struct darwin_neon_state {
  __uint128_t v[32];
  uint32_t fpsr;
  uint32_t fpcr;
};

struct darwin_mcontext {
  struct darwin_exception_state es;
  struct darwin_thread_state ss;
  struct darwin_neon_state ns;
};

/* The machine context lies outside the user context, which points to it. */
struct darwin_ucontext {
  int32_t uc_onstack;
  darwin_sigset uc_sigmask;
  struct darwin_stack uc_stack;
  struct darwin_ucontext *uc_link;
  size_t uc_mcsize;
  struct darwin_mcontext *uc_mcontext;
};

_Static_assert(sizeof(struct darwin_sigaction) == 16, "sigaction");
_Static_assert(sizeof(struct darwin_stack) == 24, "stack_t");
_Static_assert(sizeof(struct darwin_siginfo) == 104, "siginfo_t");
_Static_assert(offsetof(struct darwin_siginfo, addr) == 24, "si_addr");
_Static_assert(sizeof(struct darwin_thread_state) == 272, "thread state");
_Static_assert(sizeof(struct darwin_neon_state) == 528, "neon state");
_Static_assert(offsetof(struct darwin_mcontext, ss) == 16, "mcontext");
_Static_assert(sizeof(struct darwin_mcontext) == 816, "mcontext");
_Static_assert(sizeof(struct darwin_ucontext) == 56, "ucontext_t");
_Static_assert(offsetof(struct darwin_ucontext, uc_mcontext) == 48, "uc_mcontext");

#endif
