/* zrk-machorun: runs an arm64 Darwin or iOS program on AArch64 Linux
   (here under qemu-aarch64), with a libSystem of its own behind the
   program's imports.

     zrk-machorun [--slide] program [arguments...]

   The program is loaded with the libraries it names (found along
   DYLD_LIBRARY_PATH and its run paths), its initialisers run and its
   LC_MAIN entry is called with argc, argv, envp and the apple strings;
   the runner's exit status is the program's.  --slide places the program
   away from its preferred address, so that its rebase table is applied.
   A program that cannot be loaded ends the runner with status 125.  The
   program runs on the runner's own stack (LC_MAIN's stack size is not
   taken) in its one thread. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libsystem.h"
#include "loader.h"

extern char **environ;

static int usage(void) {
  fputs("usage: zrk-machorun [--slide] program [arguments...]\n", stderr);
  return machorun_failure;
}

int main(int argc, char **argv) {
  int away = 0;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; first++) {
    if (strcmp(argv[first], "--slide") == 0) {
      away = 1;
    } else if (strcmp(argv[first], "--") == 0) {
      first++;
      break;
    } else {
      return usage();
    }
  }
  if (first >= argc) return usage();
  char **prog_argv = argv + first;
  const int prog_argc = argc - first;
  libsystem_set_arguments(prog_argc, prog_argv, environ);
  struct image *program = load_program(prog_argv[0], away);
  static char executable_path[4096 + 32];
  snprintf(executable_path, sizeof executable_path, "executable_path=%s", prog_argv[0]);
  char *apple[] = {executable_path, NULL};
  run_initialisers(program, prog_argc, prog_argv, environ, apple);
  int (*entry)(int, char **, char **, char **) = (int (*)(int, char **, char **, char **))program_entry(program);
  darwin_exit(entry(prog_argc, prog_argv, environ, apple));
}
