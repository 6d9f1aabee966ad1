/* The runner's libSystem: files, memory, the process and errno.  Every
   routine takes its arguments as Darwin's C library does and answers as
   it does (-1 and errno on failure, Darwin's flag and error values),
   calling the Linux system call underneath. */
#define _GNU_SOURCE
#include "libsystem.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include "darwin.h"

/* ---- errno ---- */

static _Thread_local int program_errno;

static int *darwin___error(void) { return &program_errno; }

int darwin_errno_of(int e) {
  switch (e) {
    case EAGAIN: return D_EAGAIN;
    case EDEADLK: return D_EDEADLK;
    case ENAMETOOLONG: return D_ENAMETOOLONG;
    case ENOLCK: return D_ENOLCK;
    case ENOSYS: return D_ENOSYS;
    case ENOTEMPTY: return D_ENOTEMPTY;
    case ELOOP: return D_ELOOP;
    case EOVERFLOW: return D_EOVERFLOW;
    case EILSEQ: return D_EILSEQ;
    case ENOTSOCK: return D_ENOTSOCK;
    case EOPNOTSUPP: return D_ENOTSUP;
    case ETIMEDOUT: return D_ETIMEDOUT;
    case ECONNREFUSED: return D_ECONNREFUSED;
    case EALREADY: return D_EALREADY;
    case EINPROGRESS: return D_EINPROGRESS;
    case ESTALE: return D_ESTALE;
    case EDQUOT: return D_EDQUOT;
    case ECANCELED: return D_ECANCELED;
    default:
      /* EPERM .. ERANGE but EAGAIN and EDEADLK have the same numbers on
         both systems; what has no Darwin twin here is an I/O error. */
      return e >= 1 && e <= 34 ? e : D_EIO;
  }
}

int darwin_fail(int e) {
  program_errno = e;
  return -1;
}

/* A Linux result: the value, or -1 with errno carried over. */
static long answer(long r) { return r == -1 ? darwin_fail(darwin_errno_of(errno)) : r; }

/* ---- the program's arguments ---- */

static int program_argc;
static char **program_argv;
static char **program_environ;

void libsystem_set_arguments(int argc, char **argv, char **envp) {
  program_argc = argc;
  program_argv = argv;
  program_environ = envp;
}

static int *darwin_NSGetArgc(void) { return &program_argc; }
static char ***darwin_NSGetArgv(void) { return &program_argv; }
static char ***darwin_NSGetEnviron(void) { return &program_environ; }

/* ---- files ---- */

/* A directory descriptor of the *at routines: Darwin's current directory
   is Linux's; another negative number is no descriptor on either. */
static int linux_dirfd(int fd) {
  if (fd == D_AT_FDCWD) return AT_FDCWD;
  return fd < 0 ? -1 : fd;
}

static ssize_t darwin_read(int fd, void *buf, size_t n) { return answer(read(fd, buf, n)); }
static ssize_t darwin_write(int fd, const void *buf, size_t n) { return answer(write(fd, buf, n)); }
static int darwin_close(int fd) { return (int)answer(close(fd)); }
static int darwin_ftruncate(int fd, off_t length) { return (int)answer(ftruncate(fd, length)); }

static off_t darwin_lseek(int fd, off_t offset, int whence) {
  switch (whence) {
    case SEEK_SET: case SEEK_CUR: case SEEK_END: break;
    case D_SEEK_HOLE: whence = SEEK_HOLE; break;
    case D_SEEK_DATA: whence = SEEK_DATA; break;
    default: return darwin_fail(D_EINVAL);
  }
  return answer(lseek(fd, offset, whence));
}

/* The Linux open flags of Darwin's; -1 when a flag has no translation here
   (it would change what the program gets without saying so). */
static int linux_open_flags(int flags) {
  static const struct { int darwin, linux_flag; } map[] = {
      {D_O_NONBLOCK, O_NONBLOCK}, {D_O_APPEND, O_APPEND},       {D_O_SYNC, O_SYNC},
      {D_O_NOFOLLOW, O_NOFOLLOW}, {D_O_CREAT, O_CREAT},         {D_O_TRUNC, O_TRUNC},
      {D_O_EXCL, O_EXCL},         {D_O_NOCTTY, O_NOCTTY},       {D_O_DIRECTORY, O_DIRECTORY},
      {D_O_DSYNC, O_DSYNC},       {D_O_CLOEXEC, O_CLOEXEC},
  };
  int out = flags & D_O_ACCMODE; /* O_RDONLY, O_WRONLY, O_RDWR alike */
  if (out == D_O_ACCMODE) return -1;
  int rest = flags & ~D_O_ACCMODE;
  for (size_t i = 0; i < sizeof map / sizeof map[0]; i++)
    if (rest & map[i].darwin) {
      out |= map[i].linux_flag;
      rest &= ~map[i].darwin;
    }
  return rest ? -1 : out;
}

/* openat(fd, path, flags, ...): the mode is a variable argument, which
   Darwin's call standard passes on the stack even with registers free.
   Declared with eight register arguments, the ninth, the first on the
   stack, is that slot (Linux's call standard puts it at the same place);
   it is read only when the flags say there is one. */
static int darwin_openat(int fd, const char *path, int flags, long x3, long x4, long x5, long x6,
                         long x7, unsigned long mode_slot) {
  (void)x3, (void)x4, (void)x5, (void)x6, (void)x7;
  const int lflags = linux_open_flags(flags);
  if (lflags < 0) return darwin_fail(D_EINVAL);
  /* Darwin has no /proc: what a program finds there here it would not
     find on Darwin (/proc/self/exe would be the runner). */
  if (strncmp(path, "/proc/", 6) == 0) return darwin_fail(D_ENOENT);
  const mode_t mode = (flags & D_O_CREAT) ? (mode_t)(mode_slot & 0xffff) : 0;
  return (int)answer(openat(linux_dirfd(fd), path, lflags, mode));
}

static int darwin_unlinkat(int fd, const char *path, int flag) {
  if (flag & ~D_AT_REMOVEDIR) return darwin_fail(D_EINVAL);
  const int removedir = flag & D_AT_REMOVEDIR;
  if (unlinkat(linux_dirfd(fd), path, removedir ? AT_REMOVEDIR : 0) == 0) return 0;
  /* Darwin refuses to unlink a directory with EPERM. */
  return darwin_fail(errno == EISDIR && !removedir ? D_EPERM : darwin_errno_of(errno));
}

static int darwin_renameat(int fromfd, const char *from, int tofd, const char *to) {
  return (int)answer(renameat(linux_dirfd(fromfd), from, linux_dirfd(tofd), to));
}

/* ---- memory ---- */

static void *darwin_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  static const struct { int darwin, linux_flag; } map[] = {
      {D_MAP_SHARED, MAP_SHARED},       {D_MAP_PRIVATE, MAP_PRIVATE}, {D_MAP_FIXED, MAP_FIXED},
      {D_MAP_NORESERVE, MAP_NORESERVE}, {D_MAP_ANON, MAP_ANONYMOUS},
      /* hints without a Linux meaning */
      {D_MAP_NOCACHE, 0},               {D_MAP_HASSEMAPHORE, 0},      {D_MAP_JIT, 0},
  };
  int lflags = 0, rest = flags;
  for (size_t i = 0; i < sizeof map / sizeof map[0]; i++)
    if (rest & map[i].darwin) {
      lflags |= map[i].linux_flag;
      rest &= ~map[i].darwin;
    }
  if (rest || (prot & ~(PROT_READ | PROT_WRITE | PROT_EXEC))) {
    darwin_fail(D_EINVAL);
    return MAP_FAILED;
  }
  /* An anonymous mapping's descriptor is -1 or a memory tag on Darwin. */
  if (flags & D_MAP_ANON) fd = -1, offset = 0;
  void *p = mmap(addr, length, prot, lflags, fd, offset);
  if (p == MAP_FAILED) darwin_fail(darwin_errno_of(errno));
  return p;
}

static int darwin_munmap(void *addr, size_t length) { return (int)answer(munmap(addr, length)); }

/* ---- the process ---- */

static pid_t darwin_getpid(void) { return getpid(); }

enum { max_terminators = 256 };
static void (*terminators[max_terminators])(void);
static int terminator_count;

void libsystem_add_terminator(void (*terminator)(void)) {
  if (terminator_count == max_terminators) {
    fprintf(stderr, "zrk-machorun: more than %d terminators\n", max_terminators);
    _exit(machorun_failure);
  }
  terminators[terminator_count++] = terminator;
}

_Noreturn void darwin_exit(int status) {
  /* A terminator that calls exit again does not run the others twice. */
  while (terminator_count > 0) terminators[--terminator_count]();
  _exit(status & 0xff);
}

/* Lazy binding never happens: every import is bound before the program
   starts.  A stub that comes here anyway is a fault of the runner. */
static void darwin_dyld_stub_binder(void) {
  fprintf(stderr, "zrk-machorun: dyld_stub_binder called: an import was left unbound\n");
  abort();
}

/* ---- the table ---- */

static const struct {
  const char *name;
  void *address;
} table[] = {
    {"___error", (void *)darwin___error},
    {"__NSGetArgc", (void *)darwin_NSGetArgc},
    {"__NSGetArgv", (void *)darwin_NSGetArgv},
    {"__NSGetEnviron", (void *)darwin_NSGetEnviron},
    {"_read", (void *)darwin_read},
    {"_write", (void *)darwin_write},
    {"_openat", (void *)darwin_openat},
    {"_close", (void *)darwin_close},
    {"_lseek", (void *)darwin_lseek},
    {"_ftruncate", (void *)darwin_ftruncate},
    {"_unlinkat", (void *)darwin_unlinkat},
    {"_renameat", (void *)darwin_renameat},
    {"_mmap", (void *)darwin_mmap},
    {"_munmap", (void *)darwin_munmap},
    {"_getpid", (void *)darwin_getpid},
    {"_exit", (void *)darwin_exit},
    {"_sigaction", (void *)darwin_sigaction},
    {"_sigaltstack", (void *)darwin_sigaltstack},
    {"__Block_copy", (void *)darwin_Block_copy},
    {"__Block_release", (void *)darwin_Block_release},
    {"__NSConcreteGlobalBlock", (void *)darwin_NSConcreteGlobalBlock},
    {"__NSConcreteStackBlock", (void *)darwin_NSConcreteStackBlock},
    {"dyld_stub_binder", (void *)darwin_dyld_stub_binder},
};

void *libsystem_lookup(const char *name) {
  for (size_t i = 0; i < sizeof table / sizeof table[0]; i++)
    if (strcmp(table[i].name, name) == 0) return table[i].address;
  return NULL;
}
