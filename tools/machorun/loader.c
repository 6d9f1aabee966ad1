/* The Mach-O loader of the runner (see loader.h).  Images are read whole
   into memory; each is given one anonymous mapping covering its segments,
   at its preferred address when that is free, the segments' contents are
   copied in, the rebase table applied when the mapping moved, the bind and
   lazy-bind tables resolved at once (to the runner's libSystem or to the
   export trie of a loaded library) and the segments then protected as
   their load commands say. */
#define _GNU_SOURCE
#include "loader.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libsystem.h"
#include "macho.h"

/* The name under which the runner's own libSystem is imported. */
static const char *const libsystem_names[] = {"/usr/lib/libSystem.B.dylib", "/usr/lib/libSystem.dylib"};

/* Each limit sizes an array in struct image, and read_commands stops with a message when one is
   reached, so no array is written past its end. max_sections counts only initialiser and
   terminator sections, as the others are not recorded. */
enum { max_segments = 16, max_dependencies = 64, max_rpaths = 16, max_sections = 64 };

/* Kept in the order of the load commands, __PAGEZERO included, because the rebase and bind tables
   name a segment by its index in that order. Dropping an entry would shift every later index. */
struct segment {
  /* A Mach-O name may fill all 16 bytes with no NUL after it; the 17th byte holds the terminator. */
  char name[17];
  uint64_t vmaddr, vmsize, fileoff, filesize;
  int initprot;
  uint32_t flags;
};

/* A section of initialisers or terminators. addr is the preferred address, so the slide must be
   added before the section is read. */
struct section {
  char name[17];
  uint64_t addr, size;
  uint32_t type;
};

struct dependency {
  /* Points into the image's file buffer and is not a copy. */
  const char *name;
  int weak;
  int is_libsystem;
  struct image *image; /* NULL for libSystem and for a weak library not found */
};

/* One loaded file. Addresses here are those the file asks for, and adding slide gives the place in
   memory. header, dyld_info, entry and the names of libraries and run paths all point into file,
   which therefore has to stay allocated as long as the image is used. */
struct image {
  char *path;
  uint8_t *file;
  size_t size;
  const struct mh_header64 *header;
  struct segment segments[max_segments];
  int nsegments;
  struct section sections[max_sections];
  int nsections;
  uint64_t lo, span; /* preferred address and size of the mapping */
  int64_t slide;     /* where it lies less where it wanted to */
  /* Preferred address of the Mach-O header. Export addresses, the entry offset and initialiser
     offsets are all counted from it. */
  uint64_t header_addr;
  const struct mh_dyld_info *dyld_info;
  const struct mh_entry_point *entry;
  struct dependency deps[max_dependencies];
  int ndeps;
  const char *rpaths[max_rpaths];
  int nrpaths;
  /* The image whose dependency first caused this one to be loaded, NULL for the program.
     find_library follows this chain for run paths. */
  struct image *loader;
  int initialised;
  struct image *next;
};

/* All images in load order, the program first. A library joins the list before its own
   dependencies are loaded, which is what lets load_dependencies recognise a cycle. */
static struct image *first_image, *last_image;
static struct image *main_image;

/* Does not return, so callers need neither clean up nor guard the code after a failed check. New
   checks can rely on the same. */
static _Noreturn void fail(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("zrk-machorun: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  exit(machorun_failure);
}

static void *checked_malloc(size_t n) {
  void *p = malloc(n);
  if (!p) fail("out of memory");
  return p;
}

/* ---- reading the file ---- */

static void read_file(struct image *img) {
  const int fd = open(img->path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("%s: %s", img->path, strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) fail("%s: %s", img->path, strerror(errno));
  img->size = (size_t)st.st_size;
  /* An empty file still asks for one byte, since malloc(0) may return NULL, which checked_malloc
     would report as lack of memory. read_commands then refuses the file by its size. */
  img->file = checked_malloc(img->size ? img->size : 1);
  size_t done = 0;
  /* read may deliver less than was asked for, so it is repeated. An end of file before size bytes,
     as when the file shrinks meanwhile, is a failure. */
  while (done < img->size) {
    const ssize_t n = read(fd, img->file + done, img->size - done);
    if (n <= 0) fail("%s: cannot be read", img->path);
    done += (size_t)n;
  }
  close(fd);
}

/* A NUL-terminated string at offset off of a load command of size size. */
static const char *command_string(struct image *img, const struct mh_load_command *lc, uint32_t off) {
  const char *s = (const char *)lc + off;
  /* The offset is tested first; only then is cmdsize - off a valid length for the search for the
     NUL. */
  if (off >= lc->cmdsize || memchr(s, 0, lc->cmdsize - off) == NULL)
    fail("%s: a load command's name lies outside it", img->path);
  return s;
}

/* Checks the header and records what later steps need from each load command, without touching the
   mapping. wanted_type is MH_EXECUTE for the program and MH_DYLIB for a library, so neither can be
   loaded in the other's place. */
static void read_commands(struct image *img, uint32_t wanted_type) {
  if (img->size < sizeof(struct mh_header64)) fail("%s: not a Mach-O file", img->path);
  const struct mh_header64 *h = (const struct mh_header64 *)img->file;
  img->header = h;
  if (h->magic != MH_MAGIC_64) fail("%s: not a 64-bit Mach-O file", img->path);
  if (h->cputype != CPU_TYPE_ARM64) fail("%s: not an arm64 image", img->path);
  if (h->filetype != wanted_type)
    fail("%s: not %s", img->path, wanted_type == MH_EXECUTE ? "an executable (MH_EXECUTE)" : "a dynamic library (MH_DYLIB)");
  if (sizeof *h + (uint64_t)h->sizeofcmds > img->size) fail("%s: load commands beyond the end of the file", img->path);
  const uint8_t *p = img->file + sizeof *h;
  const uint8_t *end = p + h->sizeofcmds;
  for (uint32_t i = 0; i < h->ncmds; i++) {
    const struct mh_load_command *lc = (const struct mh_load_command *)p;
    /* The test for room comes first, because cmdsize may be read only when the fixed part of the
       command lies before end. A cmdsize below that part is refused too: with 0, p would never
       move on. */
    if (p + sizeof *lc > end || lc->cmdsize < sizeof *lc || lc->cmdsize > (size_t)(end - p))
      fail("%s: load command %u is damaged", img->path, i);
    switch (lc->cmd) {
      case LC_SEGMENT_64: {
        const struct mh_segment64 *sc = (const struct mh_segment64 *)lc;
        /* The section records follow the segment command directly, so the command has to be long
           enough for all nsects of them before the loop below walks over them. */
        if (lc->cmdsize < sizeof *sc + (uint64_t)sc->nsects * sizeof(struct mh_section64))
          fail("%s: segment command %u is damaged", img->path, i);
        if (img->nsegments == max_segments) fail("%s: more than %d segments", img->path, max_segments);
        struct segment *s = &img->segments[img->nsegments++];
        memcpy(s->name, sc->segname, 16);
        s->name[16] = 0;
        s->vmaddr = sc->vmaddr;
        s->vmsize = sc->vmsize;
        s->fileoff = sc->fileoff;
        s->filesize = sc->filesize;
        s->initprot = sc->initprot;
        s->flags = sc->flags;
        /* fileoff is compared before it is subtracted, so the difference cannot wrap. filesize
           must not exceed vmsize, as map_image copies filesize bytes into room meant for vmsize. */
        if (s->filesize > s->vmsize || s->fileoff > img->size || s->filesize > img->size - s->fileoff)
          fail("%s: segment %s lies outside the file", img->path, s->name);
        const struct mh_section64 *sect = (const struct mh_section64 *)(sc + 1);
        for (uint32_t k = 0; k < sc->nsects; k++, sect++) {
          const uint32_t type = sect->flags & S_TYPE_MASK;
          if (type == S_THREAD_LOCAL_REGULAR || type == S_THREAD_LOCAL_ZEROFILL || type == S_THREAD_LOCAL_VARIABLES)
            fail("%s: thread-local variables are not supported", img->path);
          /* Other sections need no record: their contents arrive with the segment that holds them. */
          if (type != S_MOD_INIT_FUNC_POINTERS && type != S_MOD_TERM_FUNC_POINTERS && type != S_INIT_FUNC_OFFSETS)
            continue;
          if (img->nsections == max_sections) fail("%s: too many initialiser sections", img->path);
          struct section *t = &img->sections[img->nsections++];
          memcpy(t->name, sect->sectname, 16);
          t->name[16] = 0;
          t->addr = sect->addr;
          t->size = sect->size;
          t->type = type;
        }
        break;
      }
      case LC_DYLD_INFO:
      case LC_DYLD_INFO_ONLY:
        if (lc->cmdsize < sizeof(struct mh_dyld_info)) fail("%s: damaged dyld information", img->path);
        img->dyld_info = (const struct mh_dyld_info *)lc;
        break;
      case LC_MAIN:
        if (lc->cmdsize < sizeof(struct mh_entry_point)) fail("%s: damaged LC_MAIN", img->path);
        img->entry = (const struct mh_entry_point *)lc;
        break;
      /* All four kinds go into one list in command order, because a bind ordinal counts them
         together from 1: ordinal 3 is deps[2], whichever kind it is. Only LC_LOAD_WEAK_DYLIB lets
         the library be absent. */
      case LC_LOAD_DYLIB:
      case LC_LOAD_WEAK_DYLIB:
      case LC_REEXPORT_DYLIB:
      case LC_LOAD_UPWARD_DYLIB: {
        if (lc->cmdsize < sizeof(struct mh_dylib_command)) fail("%s: damaged library command", img->path);
        if (img->ndeps == max_dependencies) fail("%s: more than %d libraries", img->path, max_dependencies);
        struct dependency *d = &img->deps[img->ndeps++];
        d->name = command_string(img, lc, ((const struct mh_dylib_command *)lc)->name_offset);
        d->weak = lc->cmd == LC_LOAD_WEAK_DYLIB;
        break;
      }
      case LC_RPATH:
        if (lc->cmdsize < sizeof(struct mh_rpath_command)) fail("%s: damaged LC_RPATH", img->path);
        if (img->nrpaths == max_rpaths) fail("%s: more than %d run paths", img->path, max_rpaths);
        img->rpaths[img->nrpaths++] = command_string(img, lc, ((const struct mh_rpath_command *)lc)->path_offset);
        break;
      /* This case and the next need no break, since fail never returns. */
      case LC_DYLD_CHAINED_FIXUPS:
        fail("%s: chained fixups are not supported (link with LC_DYLD_INFO)", img->path);
      case LC_DYLD_EXPORTS_TRIE:
        fail("%s: a separate export trie is not supported", img->path);
      default:
        /* The LC_REQ_DYLD bit marks a command that a loader must understand to run the image.
           Commands without it can be passed over. */
        if (lc->cmd & LC_REQ_DYLD) fail("%s: load command 0x%x is not supported", img->path, lc->cmd);
        break;
    }
    p += lc->cmdsize;
  }
  /* rebase_image, bind_image and image_export use dyld_info without testing it, and program_entry
     does the same with entry. These two checks are what allows that. */
  if (!img->dyld_info) fail("%s: no LC_DYLD_INFO (rebase and bind tables)", img->path);
  if (wanted_type == MH_EXECUTE && !img->entry) fail("%s: no LC_MAIN entry point", img->path);
}

/* ---- mapping ---- */

/* A segment that only reserves addresses (__PAGEZERO). */
static int reserves_only(const struct segment *s) { return s->initprot == 0 && s->filesize == 0; }

/* The 16 KB page of Darwin on arm64, used to round the bounds of the mapping. The rounding with
   page - 1 works because it is a power of two. */
static const uint64_t page = 16384;

/* Whether [addr, addr + size) at the preferred addresses lies in the
   image's mapping. */
static int inside_mapping(const struct image *img, uint64_t addr, uint64_t size) {
  /* Written without addr + size, which could wrap. With a span of 0x8000, 8 bytes at lo + 0x7ff8
     fit, since 0x7ff8 <= 0x8000 - 8; 16 bytes there do not, since the limit is then 0x7ff0. */
  return addr >= img->lo && size <= img->span && addr - img->lo <= img->span - size;
}

/* Sets lo, span, header_addr and slide and fills the mapping from the file. The mapping stays
   readable and writable until protect_image, because rebasing and binding still have to write into
   it. */
static void map_image(struct image *img, int away_from_preferred) {
  uint64_t lo = UINT64_MAX, hi = 0;
  for (int i = 0; i < img->nsegments; i++) {
    const struct segment *s = &img->segments[i];
    /* Counting __PAGEZERO would pull lo down to its address and make the mapping cover the whole
       reserved range. */
    if (reserves_only(s) || s->vmsize == 0) continue;
    if (s->vmaddr < lo) lo = s->vmaddr;
    if (s->vmaddr + s->vmsize > hi) hi = s->vmaddr + s->vmsize;
    /* The segment that starts at file offset 0 contains the Mach-O header, so its address is the
       header's. */
    if (s->fileoff == 0 && s->filesize > 0) img->header_addr = s->vmaddr;
  }
  if (hi == 0) fail("%s: no segment to load", img->path);
  /* Rounds outwards to whole pages: 0x100004100 goes down to 0x100004000, and an end of
     0x10000c123 goes up to 0x100010000. */
  lo &= ~(page - 1);
  hi = (hi + page - 1) & ~(page - 1);
  img->lo = lo;
  img->span = hi - lo;
  /* MAP_FAILED also stands for "not tried", so a library at 0, a forced move and a taken address
     all end in the mmap that lets the kernel choose. */
  void *at = MAP_FAILED;
  /* A library is linked at 0 and always moves. */
  if (lo != 0 && !away_from_preferred)
    at = mmap((void *)lo, img->span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (at != MAP_FAILED && (uint64_t)at != lo) {
    munmap(at, img->span); /* a kernel that took the address as a hint */
    at = MAP_FAILED;
  }
  if (at == MAP_FAILED) at = mmap(NULL, img->span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) fail("%s: no room for %llu bytes", img->path, (unsigned long long)img->span);
  /* The kernel may pick the preferred address by itself. The slide would then be 0 and the
     caller's wish for a moved image would silently be lost. */
  if (away_from_preferred && (uint64_t)at == lo) fail("%s: could not be placed away from its address", img->path);
  /* An image linked at 0x100000000 and mapped at 0x7f0000000000 gets the slide 0x7eff00000000. A
     move downwards gives a negative slide, which works because the additions to unsigned addresses
     wrap. */
  img->slide = (int64_t)((uint64_t)at - lo);
  /* initialise later reads these sections through plain pointers, so their bounds are settled
     here. */
  for (int i = 0; i < img->nsections; i++)
    if (!inside_mapping(img, img->sections[i].addr, img->sections[i].size))
      fail("%s: section %s lies outside the image", img->path, img->sections[i].name);
  /* Four bytes are the length of one arm64 instruction. */
  if (img->entry && !inside_mapping(img, img->header_addr + img->entry->entryoff, 4))
    fail("%s: the entry point lies outside the image", img->path);
  /* Only filesize bytes are copied. The rest of vmsize stays zero, as fresh anonymous memory is:
     with filesize 0x1000 and vmsize 0x3000, the last 0x2000 bytes are the zero-filled data. */
  for (int i = 0; i < img->nsegments; i++) {
    const struct segment *s = &img->segments[i];
    if (reserves_only(s) || s->filesize == 0) continue;
    memcpy((uint8_t *)(uintptr_t)(s->vmaddr + img->slide), img->file + s->fileoff, s->filesize);
  }
}

/* Has to follow rebase_image and bind_image, which write into segments that may lose their write
   permission here. */
static void protect_image(struct image *img) {
  for (int i = 0; i < img->nsegments; i++) {
    const struct segment *s = &img->segments[i];
    if (reserves_only(s) || s->vmsize == 0) continue;
    int prot = 0;
    if (s->initprot & VM_PROT_READ) prot |= PROT_READ;
    /* A segment flagged SG_READ_ONLY holds data that only the loader writes. It asks for write
       permission in its load command but loses it once its pointers are bound. */
    if ((s->initprot & VM_PROT_WRITE) && !(s->flags & SG_READ_ONLY)) prot |= PROT_WRITE;
    if (s->initprot & VM_PROT_EXECUTE) prot |= PROT_EXEC;
    /* Rounds up to a multiple of 4096, for example 0x1234 to 0x2000. */
    const uint64_t size = (s->vmsize + 4095) & ~(uint64_t)4095;
    if (mprotect((void *)(uintptr_t)(s->vmaddr + img->slide), size, prot) != 0)
      fail("%s: segment %s cannot be protected: %s", img->path, s->name, strerror(errno));
  }
}

/* ---- the tables of the link-edit segment ---- */

struct stream {
  struct image *img;
  /* Names the table in error messages. */
  const char *what;
  const uint8_t *p, *end;
};

/* Tables are read from the file buffer, not from the mapping, so they do not depend on slide or
   protection. A table of size 0 gives a stream that is at its end at once, and the opcode loops
   then do nothing. */
static struct stream linkedit(struct image *img, const char *what, uint32_t off, uint32_t size) {
  if (off > img->size || size > img->size - off) fail("%s: the %s lies outside the file", img->path, what);
  struct stream s = {img, what, img->file + off, img->file + off + size};
  return s;
}

/* Reads an unsigned LEB128 number: seven bits a byte, lowest first, the top bit set while more
   follow. The bytes e5 8e 26 give 0x65 + (0x0e << 7) + (0x26 << 14) = 624485. An eleventh byte is
   refused, as shift would then be 70. */
static uint64_t uleb(struct stream *s) {
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (s->p >= s->end || shift > 63) fail("%s: damaged number in the %s", s->img->path, s->what);
    const uint8_t b = *s->p++;
    v |= (uint64_t)(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
}

static int64_t sleb(struct stream *s) {
  int64_t v = 0;
  unsigned shift = 0;
  uint8_t b;
  do {
    if (s->p >= s->end || shift > 63) fail("%s: damaged number in the %s", s->img->path, s->what);
    b = *s->p++;
    v |= (int64_t)(b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  /* Bit 0x40 of the last byte is the sign, carried into all higher bits. The single byte 78 gives
     120 with shift 7, and 120 | -128 is -8. */
  if (shift < 64 && (b & 0x40)) v |= -((int64_t)1 << shift);
  return v;
}

/* Returns a pointer into the file buffer and leaves the stream just after the NUL. */
static const char *string(struct stream *s) {
  const char *str = (const char *)s->p;
  const uint8_t *nul = memchr(s->p, 0, (size_t)(s->end - s->p));
  if (!nul) fail("%s: unterminated name in the %s", s->img->path, s->what);
  s->p = nul + 1;
  return str;
}

/* The address in memory of offset off of segment seg, checked to hold
   size bytes. */
static uint8_t *segment_address(struct stream *s, uint64_t seg, uint64_t off, uint64_t size) {
  /* Callers start with seg at UINT64_MAX, so a table that writes before it has chosen a segment
     ends here. */
  if (seg >= (uint64_t)s->img->nsegments) fail("%s: the %s names segment %llu", s->img->path, s->what, (unsigned long long)seg);
  const struct segment *sg = &s->img->segments[seg];
  if (off > sg->vmsize || size > sg->vmsize - off)
    fail("%s: the %s writes outside segment %s", s->img->path, s->what, sg->name);
  return (uint8_t *)(uintptr_t)(sg->vmaddr + off + s->img->slide);
}

/* Adds the slide to a pointer that the linker stored as a preferred address. memcpy is used
   because the place need not be aligned. */
static void rebase_at(struct stream *s, uint64_t seg, uint64_t off, int type) {
  if (type == REBASE_TYPE_POINTER) {
    uint64_t v;
    uint8_t *at = segment_address(s, seg, off, 8);
    memcpy(&v, at, 8);
    v += (uint64_t)s->img->slide;
    memcpy(at, &v, 8);
  } else if (type == REBASE_TYPE_TEXT_ABSOLUTE32) {
    uint32_t v;
    uint8_t *at = segment_address(s, seg, off, 4);
    memcpy(&v, at, 4);
    v += (uint32_t)s->img->slide;
    memcpy(at, &v, 4);
  } else {
    fail("%s: rebase of kind %d is not supported", s->img->path, type);
  }
}

static void rebase_image(struct image *img) {
  /* At the preferred address the stored pointers are already right. */
  if (img->slide == 0) return;
  struct stream s = linkedit(img, "rebase table", img->dyld_info->rebase_off, img->dyld_info->rebase_size);
  /* Neither supported kind is 0, so a rebase before any SET_TYPE opcode is refused by rebase_at. */
  int type = 0;
  uint64_t seg = UINT64_MAX, off = 0;
  while (s.p < s.end) {
    const uint8_t b = *s.p++;
    const uint8_t imm = b & REBASE_IMMEDIATE_MASK;
    uint64_t count, skip;
    switch (b & REBASE_OPCODE_MASK) {
      case REBASE_OPCODE_DONE: return;
      case REBASE_OPCODE_SET_TYPE_IMM: type = imm; break;
      case REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB: seg = imm; off = uleb(&s); break;
      /* The addition wraps at 64 bits, so a very large number moves the offset backwards. */
      case REBASE_OPCODE_ADD_ADDR_ULEB: off += uleb(&s); break;
      case REBASE_OPCODE_ADD_ADDR_IMM_SCALED: off += (uint64_t)imm * 8; break;
      case REBASE_OPCODE_DO_REBASE_IMM_TIMES:
        for (count = imm; count > 0; count--, off += 8) rebase_at(&s, seg, off, type);
        break;
      case REBASE_OPCODE_DO_REBASE_ULEB_TIMES:
        for (count = uleb(&s); count > 0; count--, off += 8) rebase_at(&s, seg, off, type);
        break;
      case REBASE_OPCODE_DO_REBASE_ADD_ADDR_ULEB:
        rebase_at(&s, seg, off, type);
        /* The 8 steps over the pointer just rebased; the number read is the gap after it. */
        off += uleb(&s) + 8;
        break;
      case REBASE_OPCODE_DO_REBASE_ULEB_TIMES_SKIPPING_ULEB:
        count = uleb(&s);
        skip = uleb(&s);
        /* skip is the gap between pointers, not their distance: with count 3, skip 8 and off 0,
           the pointers at 0, 16 and 32 are rebased and off ends at 48. */
        for (; count > 0; count--, off += skip + 8) rebase_at(&s, seg, off, type);
        break;
      default: fail("%s: unknown rebase opcode 0x%02x", img->path, b);
    }
  }
}

/* ---- exports ---- */

static void *lookup_in(struct image *img, struct dependency *dep, const char *name);

/* The address img exports under name, from its export trie; NULL when it
   exports none. */
static void *image_export(struct image *img, const char *name) {
  const struct mh_dyld_info *di = img->dyld_info;
  struct stream all = linkedit(img, "export trie", di->export_off, di->export_size);
  const uint8_t *trie = all.p;
  const uint64_t size = di->export_size;
  uint64_t node = 0;
  const char *rest = name;
  /* Each round handles one node: the size of its export data, that data, a count of children, then
     for each child an edge label and the child's offset from the start of the trie. For "_foo"
     with edges "_" and "foo", rest goes from "_foo" to "foo" to "". The bound ends a damaged trie
     whose nodes lead back to each other. */
  for (int depth = 0; depth < 4096; depth++) {
    if (node >= size) fail("%s: damaged export trie", img->path);
    struct stream s = {img, "export trie", trie + node, trie + size};
    const uint64_t terminal = uleb(&s);
    const uint8_t *children = s.p + terminal;
    if (terminal > (uint64_t)(s.end - s.p)) fail("%s: damaged export trie", img->path);
    if (*rest == 0) {
      /* The name ends at a node that exists only as a shared prefix of longer names, so it is not
         exported. */
      if (terminal == 0) return NULL;
      const uint64_t flags = uleb(&s);
      if (flags & EXPORT_SYMBOL_FLAGS_REEXPORT) {
        const uint64_t ordinal = uleb(&s);
        const char *other = string(&s);
        if (ordinal == 0 || ordinal > (uint64_t)img->ndeps) fail("%s: re-export of %s from library %llu", img->path, name, (unsigned long long)ordinal);
        /* An empty name in the re-export means the symbol keeps its name in the other library.
           Otherwise the search goes on under the new one. */
        return lookup_in(img, &img->deps[ordinal - 1], *other ? other : name);
      }
      if (flags & EXPORT_SYMBOL_FLAGS_STUB_AND_RESOLVER) fail("%s: %s has a resolver, which is not supported", img->path, name);
      const uint64_t address = uleb(&s);
      switch (flags & EXPORT_SYMBOL_FLAGS_KIND_MASK) {
        /* A regular export is an offset from the header and moves with the image; an absolute one
           is a fixed value, so no slide is added. */
        case EXPORT_SYMBOL_FLAGS_KIND_REGULAR: return (void *)(uintptr_t)(img->header_addr + img->slide + address);
        case EXPORT_SYMBOL_FLAGS_KIND_ABSOLUTE: return (void *)(uintptr_t)address;
        default: fail("%s: %s is thread-local, which is not supported", img->path, name);
      }
    }
    s.p = children;
    if (s.p >= s.end) fail("%s: damaged export trie", img->path);
    uint8_t count = *s.p++;
    uint64_t next = 0;
    for (; count > 0; count--) {
      const char *edge = string(&s);
      const uint64_t child = uleb(&s);
      const size_t n = strlen(edge);
      /* The whole label has to be a prefix of what remains of the name. The break leaves count
         above 0, which tells a match from a loop that ran out of children. */
      if (strncmp(rest, edge, n) == 0) {
        rest += n;
        next = child;
        break;
      }
    }
    if (count == 0) return NULL;
    node = next;
  }
  fail("%s: export trie too deep", img->path);
}

/* What the library dep of img provides under name, NULL when nothing. */
static void *lookup_in(struct image *img, struct dependency *dep, const char *name) {
  (void)img;
  /* A weak library that was not found has no image, so every name looked up in it gives NULL, and
     bind_at decides whether that is allowed. */
  if (dep->is_libsystem) return libsystem_lookup(name);
  return dep->image ? image_export(dep->image, name) : NULL;
}

/* ---- binding ---- */

static void bind_at(struct stream *s, int64_t ordinal, const char *name, int flags, int type, int64_t addend,
                    uint64_t seg, uint64_t off) {
  /* Finds the symbol where the ordinal says and writes its address plus addend into img. The
     libraries must be loaded and mapped by now, as an export's address includes the slide of the
     image that owns it. */
  struct image *img = s->img;
  if (!name) fail("%s: a bind without a symbol in the %s", img->path, s->what);
  if (type != BIND_TYPE_POINTER) fail("%s: bind of kind %d for %s is not supported", img->path, type, name);
  void *value = NULL;
  const char *where;
  if (ordinal > 0) {
    if (ordinal > img->ndeps) fail("%s: %s is bound to library %lld, which it does not name", img->path, name, (long long)ordinal);
    struct dependency *dep = &img->deps[ordinal - 1];
    value = lookup_in(img, dep, name);
    where = dep->name;
  } else if (ordinal == BIND_SPECIAL_DYLIB_SELF) {
    value = image_export(img, name);
    where = img->path;
  } else if (ordinal == BIND_SPECIAL_DYLIB_MAIN_EXECUTABLE) {
    value = image_export(main_image, name);
    where = main_image->path;
  } else if (ordinal == BIND_SPECIAL_DYLIB_FLAT_LOOKUP) {
    /* The first image in load order that exports the name wins, so the program comes before its
       libraries and the runner's libSystem last. */
    for (struct image *i = first_image; i && !value; i = i->next) value = image_export(i, name);
    if (!value) value = libsystem_lookup(name);
    where = "any image";
  } else {
    fail("%s: %s is bound to special library %lld, which is not supported", img->path, name, (long long)ordinal);
  }
  if (!value && !(flags & BIND_SYMBOL_FLAGS_WEAK_IMPORT))
    fail("%s: symbol not found: %s (expected in %s)", img->path, name, where);
  /* A missing weak import becomes plain 0 with the addend left out, so that the program can test
     the address against null. */
  const uint64_t v = value ? (uint64_t)(uintptr_t)value + (uint64_t)addend : 0;
  memcpy(segment_address(s, seg, off, 8), &v, 8);
}

/* Runs a bind table; in the lazy one DONE ends an entry, not the table. */
static void bind_table(struct image *img, const char *what, uint32_t tab_off, uint32_t tab_size, int lazy) {
  struct stream s = linkedit(img, what, tab_off, tab_size);
  /* These values persist from one opcode to the next, across DONE in the lazy table as well. A
     table states only what changes, so one symbol can be bound at several places after being named
     once. */
  int64_t ordinal = 0, addend = 0;
  const char *name = NULL;
  int flags = 0, type = BIND_TYPE_POINTER;
  uint64_t seg = UINT64_MAX, off = 0;
  while (s.p < s.end) {
    const uint8_t b = *s.p++;
    const uint8_t imm = b & BIND_IMMEDIATE_MASK;
    uint64_t count, skip;
    switch (b & BIND_OPCODE_MASK) {
      case BIND_OPCODE_DONE:
        if (!lazy) return;
        break;
      case BIND_OPCODE_SET_DYLIB_ORDINAL_IMM: ordinal = imm; break;
      case BIND_OPCODE_SET_DYLIB_ORDINAL_ULEB: ordinal = (int64_t)uleb(&s); break;
      /* The four bits are the low end of a negative number: 0xf becomes 0xff, which is -1, and 0xe
         becomes -2. 0 stays 0, the image itself. */
      case BIND_OPCODE_SET_DYLIB_SPECIAL_IMM: ordinal = imm ? (int8_t)(0xf0 | imm) : 0; break;
      case BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM: flags = imm; name = string(&s); break;
      case BIND_OPCODE_SET_TYPE_IMM: type = imm; break;
      case BIND_OPCODE_SET_ADDEND_SLEB: addend = sleb(&s); break;
      case BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB: seg = imm; off = uleb(&s); break;
      case BIND_OPCODE_ADD_ADDR_ULEB: off += uleb(&s); break;
      case BIND_OPCODE_DO_BIND:
        bind_at(&s, ordinal, name, flags, type, addend, seg, off);
        off += 8;
        break;
      case BIND_OPCODE_DO_BIND_ADD_ADDR_ULEB:
        bind_at(&s, ordinal, name, flags, type, addend, seg, off);
        off += uleb(&s) + 8;
        break;
      case BIND_OPCODE_DO_BIND_ADD_ADDR_IMM_SCALED:
        bind_at(&s, ordinal, name, flags, type, addend, seg, off);
        /* The immediate counts pointers to skip after the one just bound: with 2, off grows by 2 *
           8 + 8 = 24. */
        off += (uint64_t)imm * 8 + 8;
        break;
      case BIND_OPCODE_DO_BIND_ULEB_TIMES_SKIPPING_ULEB:
        count = uleb(&s);
        skip = uleb(&s);
        for (; count > 0; count--, off += skip + 8) bind_at(&s, ordinal, name, flags, type, addend, seg, off);
        break;
      default: fail("%s: unknown bind opcode 0x%02x in the %s", img->path, b, what);
    }
  }
}

/* Needs the dependencies of all images to be resolved, since a lookup can pass through re-exports
   into other libraries. */
static void bind_image(struct image *img) {
  const struct mh_dyld_info *di = img->dyld_info;
  bind_table(img, "bind table", di->bind_off, di->bind_size, 0);
  /* Every lazy pointer bound now: dyld_stub_binder is never reached. */
  bind_table(img, "lazy bind table", di->lazy_bind_off, di->lazy_bind_size, 1);
  /* The weak-bind table lets dyld make one definition of a weak symbol
     win across images; each image keeps its own here. */
}

/* ---- finding libraries ---- */

static int is_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

/* The caller frees the result. "/opt/bin/prog" gives "/opt/bin", "/prog" gives "/" and a bare
   "prog" gives ".". */
static char *directory_of(const char *path) {
  const char *slash = strrchr(path, '/');
  if (!slash) return strdup(".");
  if (slash == path) return strdup("/");
  return strndup(path, (size_t)(slash - path));
}

/* path with a leading @executable_path or @loader_path replaced. */
static char *expand_path(const char *path, struct image *loader) {
  /* tail keeps its leading slash, so the parts are joined without adding one:
     "@loader_path/../lib" in an image at /opt/app/bin/x becomes "/opt/app/bin/../lib". The caller
     frees the result, which is a fresh string in each case. */
  const char *tail = NULL, *dir_of = NULL;
  if (strncmp(path, "@executable_path", 16) == 0) {
    tail = path + 16;
    dir_of = main_image ? main_image->path : loader->path;
  } else if (strncmp(path, "@loader_path", 12) == 0) {
    tail = path + 12;
    dir_of = loader->path;
  }
  if (!tail) return strdup(path);
  char *dir = directory_of(dir_of);
  char *out = checked_malloc(strlen(dir) + strlen(tail) + 1);
  strcpy(out, dir);
  strcat(out, tail);
  free(dir);
  return out;
}

static char *join(const char *dir, const char *name) {
  /* The 2 extra bytes are for the slash and the NUL. */
  char *out = checked_malloc(strlen(dir) + strlen(name) + 2);
  sprintf(out, "%s/%s", dir, name);
  return out;
}

/* The file of a library that img names: by its leaf name along
   DYLD_LIBRARY_PATH first, then @rpath along the run paths of img and of
   the images that loaded it, or the name itself (with @executable_path
   or @loader_path expanded).  NULL when none exists. */
static char *find_library(const char *name, struct image *img) {
  const char *leaf = strrchr(name, '/') ? strrchr(name, '/') + 1 : name;
  const char *env = getenv("DYLD_LIBRARY_PATH");
  if (env && *env) {
    /* strtok_r writes into the string it splits, so it works on a copy and leaves the environment
       intact. Empty entries in the list are skipped. */
    char *list = strdup(env);
    for (char *save = NULL, *dir = strtok_r(list, ":", &save); dir; dir = strtok_r(NULL, ":", &save)) {
      char *candidate = join(dir, leaf);
      if (is_file(candidate)) {
        free(list);
        return candidate;
      }
      free(candidate);
    }
    free(list);
  }
  if (strncmp(name, "@rpath/", 7) == 0) {
    for (struct image *i = img; i; i = i->loader)
      for (int k = 0; k < i->nrpaths; k++) {
        /* The run path is expanded relative to i, the image that contains it, and not to img, so
           @loader_path means the right directory for each image in the chain. */
        char *dir = expand_path(i->rpaths[k], i);
        char *candidate = join(dir, name + 7);
        free(dir);
        if (is_file(candidate)) return candidate;
        free(candidate);
      }
    return NULL;
  }
  char *candidate = expand_path(name, img);
  if (is_file(candidate)) return candidate;
  free(candidate);
  return NULL;
}

/* Declared ahead because load_image and load_dependencies call each other. */
static struct image *load_image(const char *path, uint32_t type, struct image *loader, int away);

static void load_dependencies(struct image *img) {
  for (int i = 0; i < img->ndeps; i++) {
    struct dependency *d = &img->deps[i];
    for (size_t k = 0; k < sizeof libsystem_names / sizeof libsystem_names[0]; k++)
      if (strcmp(d->name, libsystem_names[k]) == 0) d->is_libsystem = 1;
    /* libSystem is never looked for on disk; lookup_in answers for it from the runner's table. */
    if (d->is_libsystem) continue;
    char *found = find_library(d->name, img);
    if (!found) {
      /* image stays NULL. Whether the program can run without the library is decided symbol by
         symbol when binding. */
      if (d->weak) continue;
      fail("%s: library not loaded: %s (not found%s)", img->path, d->name,
           strncmp(d->name, "@rpath/", 7) == 0 && img->nrpaths == 0 ? "; the image has no LC_RPATH" : "");
    }
    /* Resolving links gives each file one path, so a library reached under two names is loaded
       once and keeps a single set of data. */
    char *real = realpath(found, NULL);
    if (!real) fail("%s: %s", found, strerror(errno));
    free(found);
    /* The list also holds images whose own dependencies are still being loaded, so two libraries
       that name each other find one another here instead of recursing without end. */
    for (struct image *loaded = first_image; loaded; loaded = loaded->next)
      if (strcmp(loaded->path, real) == 0) d->image = loaded;
    if (d->image) {
      free(real);
      continue;
    }
    d->image = load_image(real, MH_DYLIB, img, 0);
  }
}

static struct image *load_image(const char *path, uint32_t type, struct image *loader, int away) {
  struct image *img = checked_malloc(sizeof *img);
  memset(img, 0, sizeof *img);
  img->path = strdup(path);
  img->loader = loader;
  /* The image is listed, and main_image set, before load_dependencies runs: the first stops
     cycles, the second is needed to expand @executable_path. Mapping must precede rebasing, which
     needs the slide and the copied contents. */
  if (last_image) last_image->next = img; else first_image = img;
  last_image = img;
  if (type == MH_EXECUTE) main_image = img;
  read_file(img);
  read_commands(img, type);
  map_image(img, away);
  rebase_image(img);
  load_dependencies(img);
  return img;
}

struct image *load_program(const char *path, int away_from_preferred) {
  /* Loading recurses through all libraries first. Binding waits until every image is in place,
     since libraries may refer to each other in a cycle, and protection comes last because binding
     writes. The initialisers are left to run_initialisers. */
  struct image *program = load_image(path, MH_EXECUTE, NULL, away_from_preferred);
  for (struct image *i = first_image; i; i = i->next) bind_image(i);
  for (struct image *i = first_image; i; i = i->next) protect_image(i);
  return program;
}

/* ---- initialisers ---- */

/* What dyld hands an initialiser after argc, argv, envp and apple. */
struct program_vars {
  /* The header's address in memory, slide included. */
  const void *mh;
  int *argc;
  char ***argv;
  char ***envp;
  const char **progname;
};

typedef void (*initialiser)(int, char **, char **, char **, const struct program_vars *);

static void initialise(struct image *img, int argc, char **argv, char **envp, char **apple) {
  /* Marked before the dependencies are visited, so each image is initialised once and a cycle of
     libraries ends. The image's own initialisers run after those of its dependencies and can use
     them. */
  if (img->initialised) return;
  img->initialised = 1;
  for (int i = 0; i < img->ndeps; i++)
    if (img->deps[i].image) initialise(img->deps[i].image, argc, argv, envp, apple);
  static const char *progname;
  progname = argv[0];
  const struct program_vars vars = {(const void *)(uintptr_t)(img->header_addr + img->slide), &argc, &argv, &envp,
                                    &progname};
  for (int i = 0; i < img->nsections; i++) {
    const struct section *s = &img->sections[i];
    const uint8_t *at = (const uint8_t *)(uintptr_t)(s->addr + img->slide);
    if (s->type == S_MOD_INIT_FUNC_POINTERS) {
      /* The entries are full addresses that rebasing has already corrected, so they are called as
         they stand. A remainder shorter than 8 bytes is ignored: a size of 20 gives two calls. */
      for (uint64_t k = 0; k + 8 <= s->size; k += 8) {
        initialiser f;
        memcpy(&f, at + k, 8);
        f(argc, argv, envp, apple, &vars);
      }
    } else if (s->type == S_INIT_FUNC_OFFSETS) {
      /* These entries are 32-bit offsets from the header, which need no rebasing; header address
         and slide are added at the call. */
      for (uint64_t k = 0; k + 4 <= s->size; k += 4) {
        uint32_t o;
        memcpy(&o, at + k, 4);
        ((initialiser)(uintptr_t)(img->header_addr + img->slide + o))(argc, argv, envp, apple, &vars);
      }
    }
  }
  /* Added only after the image's initialisers have run. As darwin_exit runs the last one added
     first, an image's terminators run before those of the libraries initialised ahead of it. */
  for (int i = 0; i < img->nsections; i++) {
    const struct section *s = &img->sections[i];
    if (s->type != S_MOD_TERM_FUNC_POINTERS) continue;
    const uint8_t *at = (const uint8_t *)(uintptr_t)(s->addr + img->slide);
    for (uint64_t k = 0; k + 8 <= s->size; k += 8) {
      void (*f)(void);
      memcpy(&f, at + k, 8);
      libsystem_add_terminator(f);
    }
  }
}

void run_initialisers(struct image *program, int argc, char **argv, char **envp, char **apple) {
  initialise(program, argc, argv, envp, apple);
}

/* entryoff counts from the start of the file, which is where the header lies, so it is added to
   the header's address in memory. The program must come from load_program, which refuses one
   without LC_MAIN. */
void *program_entry(struct image *program) {
  return (void *)(uintptr_t)(program->header_addr + program->slide + program->entry->entryoff);
}
