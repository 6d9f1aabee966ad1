/* Twin of dyntree.pas: a tree of arrays of nodes, each node with an array
   of leaves holding a string and an array of numbers; the arrays count
   their holders, as the Pascal program's dynamic arrays do. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Sits directly in front of an array's elements, while the program holds pointers to the first
   element. high is the last index, so -1 means no elements, and a null pointer also counts as an
   empty array. */
typedef struct { long ref; long high; } hdr;

/* The new array has one holder, its caller. Zeroed elements matter because build and the drop
   functions read nested pointers before they are first set. */
static void *arr_new(long count, size_t elsize) {
  hdr *h = calloc(1, sizeof(hdr) + (size_t)count * elsize);
  h->ref = 1;
  h->high = count - 1;
  return h + 1;
}
static long arr_len(void *p) { return p ? ((hdr *)p - 1)->high + 1 : 0; }

typedef struct { int key; const char *tag; int *vals; } leaf;
typedef struct node { int id; struct node *kids; leaf *leaves; } node;

static int serial;

static void drop_ints(int **p) {
  if (*p) { hdr *h = (hdr *)*p - 1; if (--h->ref == 0) free(h); *p = 0; }
}
static void drop_leaves(leaf **p) {
  if (*p) {
    hdr *h = (hdr *)*p - 1;
    /* The elements are released only with the last holder, and before the block that contains them
       is freed. Other holders keep a usable array, while this pointer is cleared. */
    if (--h->ref == 0) {
      for (long i = 0; i <= h->high; i++) drop_ints(&(*p)[i].vals);
      free(h);
    }
    *p = 0;
  }
}
static void drop_nodes(node **p);
/* Releases what the node holds, not the node itself, which lives inside an array or a local
   variable. */
static void drop_node(node *n) { drop_nodes(&n->kids); drop_leaves(&n->leaves); }
static void drop_nodes(node **p) {
  if (*p) {
    hdr *h = (hdr *)*p - 1;
    if (--h->ref == 0) {
      for (long i = 0; i <= h->high; i++) drop_node(&(*p)[i]);
      free(h);
    }
    *p = 0;
  }
}
static void addref(void *p) { if (p) ((hdr *)p - 1)->ref++; }

static void build(node *n, int depth, int width) {
  /* Nodes are numbered parent first. The leaves are filled before the recursion, while serial
     still equals this node's id. */
  serial++;
  n->id = serial;
  drop_leaves(&n->leaves);
  n->leaves = arr_new(3, sizeof(leaf));
  for (int i = 0; i < 3; i++) {
    n->leaves[i].key = serial * 3 + i;
    if (i == 1) n->leaves[i].tag = "leaf";
    n->leaves[i].vals = arr_new(2, sizeof(int));
    n->leaves[i].vals[0] = i;
    n->leaves[i].vals[1] = serial % 7;
  }
  if (depth > 0) {
    drop_nodes(&n->kids);
    n->kids = arr_new(width, sizeof(node));
    for (int i = 0; i < width; i++) build(&n->kids[i], depth - 1, width);
  }
}

static long long total(const node *n) {
  long long r = n->id;
  for (long i = 0; i < arr_len(n->leaves); i++)
    r += n->leaves[i].key + n->leaves[i].vals[1] + (n->leaves[i].tag ? (long long)strlen(n->leaves[i].tag) : 0);
  for (long i = 0; i < arr_len(n->kids); i++) r += total(&n->kids[i]);
  return r;
}

int main(void) {
  node root = {0, 0, 0}, part = {0, 0, 0};
  long long sum = 0;
  for (int round = 1; round <= 4; round++) {
    serial = 0;
    build(&root, 5, 4);
    node *k = &root.kids[round % 4];
    /* The copy into part below shares these arrays, so they are counted first. Dropping the root's
       kids then takes their count from 2 to 1 and part can still be totalled. */
    addref(k->kids);
    addref(k->leaves);
    drop_node(&part);
    part = *k;
    sum += total(&root);
    drop_nodes(&root.kids);
    /* serial is 1365 here, the nodes of a tree with four kids per node and depth 5. */
    sum += total(&part) + serial;
    drop_leaves(&root.leaves);
    drop_nodes(&part.kids);
    drop_leaves(&part.leaves);
  }
  printf("nodes %d sum %lld\n", serial, sum);
  return 0;
}
