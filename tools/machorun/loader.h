/* Loading an arm64 Mach-O program and the libraries it needs into the
   runner's process, as dyld would: segments mapped with their
   protections, rebased when they cannot lie at their preferred address,
   every import bound before the program starts. */
#ifndef MACHORUN_LOADER_H
#define MACHORUN_LOADER_H

#include <stdint.h>

struct image;

/* Loads the program at path and the libraries it names; ends the process
   with a message when one cannot be loaded or an import is unknown.  With
   away_from_preferred the program is placed elsewhere than its preferred
   address (its rebases tested). */
struct image *load_program(const char *path, int away_from_preferred);

/* Runs the initialisers of every image, the libraries' before those of
   their users, and registers their terminators with exit. */
void run_initialisers(struct image *program, int argc, char **argv, char **envp, char **apple);

/* The entry point named by the program's LC_MAIN. */
void *program_entry(struct image *program);

#endif
