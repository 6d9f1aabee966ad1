/* Twin of towers.pas: disks and pegs as structures, a peg's disks a
   linked stack, the moves made by a recursive function. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct Disk { int size; struct Disk *next; } Disk;
typedef struct { Disk *top; int count; int name; } Peg;
typedef struct { Peg *pegs[3]; long long moves, check; int bad; } Towers;

static Disk *disk_new(int size) {
  Disk *d = malloc(sizeof *d);
  d->size = size;
  d->next = NULL;
  return d;
}
static Peg *peg_new(int name) {
  Peg *p = malloc(sizeof *p);
  p->name = name;
  p->top = NULL;
  p->count = 0;
  return p;
}
/* The peg takes over the disk and links it in through the disk's own next field, so a disk can be
   on one peg at a time. */
static void peg_push(Peg *p, Disk *d) {
  d->next = p->top;
  p->top = d;
  p->count++;
}
static Disk *peg_pop(Peg *p) {
  Disk *d = p->top;
  if (d) {
    p->top = d->next;
    p->count--;
  }
  return d;
}
/* An empty peg reports the largest int, so any disk fits on it. */
static int peg_top_size(Peg *p) { return p->top ? p->top->size : INT_MAX; }

static Towers *towers_new(void) {
  /* calloc also sets moves, check and bad to zero. */
  Towers *t = calloc(1, sizeof *t);
  for (int i = 0; i < 3; i++) t->pegs[i] = peg_new(i + 1);
  return t;
}
static void towers_free(Towers *t) {
  for (int i = 0; i < 3; i++) {
    Disk *d;
    while ((d = peg_pop(t->pegs[i])) != NULL) free(d);
    free(t->pegs[i]);
  }
  free(t);
}
static void move_one(Towers *t, Peg *src, Peg *dst) {
  Disk *d = peg_pop(src);
  if (!d || d->size > peg_top_size(dst))
    t->bad++;
  else {
    peg_push(dst, d);
    t->moves++;
    /* Mixes size and pegs into the sum: disk 2 from peg 1 to peg 3 adds 5. */
    t->check = t->check + d->size * src->name + dst->name;
  }
}
/* Parks the n - 1 smaller disks on via, moves the largest, then brings the others on top. That
   takes 2^n - 1 moves, 1023 for ten disks. */
static void move_disks(Towers *t, int n, Peg *src, Peg *dst, Peg *via) {
  if (n == 0) return;
  move_disks(t, n - 1, src, via, dst);
  move_one(t, src, dst);
  move_disks(t, n - 1, via, dst, src);
}
static void solve(Towers *t, int n) {
  /* The largest goes first, leaving the smallest on top. */
  for (int i = n; i >= 1; i--) peg_push(t->pegs[0], disk_new(i));
  move_disks(t, n, t->pegs[0], t->pegs[2], t->pegs[1]);
}

int main(void) {
  for (int n = 10; n <= 18; n++) {
    Towers *t = towers_new();
    solve(t, n);
    printf("disks %d moves %lld check %lld bad %d on last peg %d\n", n, t->moves, t->check, t->bad,
           t->pegs[2]->count);
    towers_free(t);
  }
  return 0;
}
