/* Twin of storage.pas: arrays of plain records and of records holding
   strings, cleared on allocation, and a binary tree on the heap. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct { int x, y, z; } Point;
typedef struct { int id; char *name; } Named;
typedef struct Node { struct Node *left, *right; int value; } Node;

/* Makes a full tree in which a node has two children or none. check and free_tree rely on this and
   test the left link alone. */
static Node *build(int d) {
  Node *n = malloc(sizeof *n);
  n->value = d;
  if (d > 0) {
    n->left = build(d - 1);
    n->right = build(d - 1);
  } else
    n->left = n->right = NULL;
  return n;
}

/* Equal subtrees cancel out, so a tree of depth d > 0 yields d + 1, and a single leaf yields 0. */
static int check(Node *n) {
  if (!n->left) return n->value;
  return n->value + check(n->left) - check(n->right) + 1;
}

static void free_tree(Node *n) {
  if (n->left) {
    free_tree(n->left);
    free_tree(n->right);
  }
  /* Comes last because the links are read from the node itself. */
  free(n);
}

int main(void) {
  long long sum = 0;
  for (int round = 1; round <= 40; round++) {
    int len = 1000 + round;
    Point *pts = calloc((size_t)len, sizeof *pts);
    for (int i = 0; i <= 9; i++) {
      pts[i * 100].x = i + round;
      pts[i * 100].z = i;
    }
    /* Points not set above are zero from calloc and add nothing, so a round adds 10 * round here. */
    for (int i = 0; i < len; i++) sum += pts[i].x + pts[i].y - pts[i].z;
    free(pts);
    Named *named = calloc(200, sizeof *named);
    for (int i = 0; i < 200; i++)
      if (i % 50 == 0) {
        named[i].id = i;
        named[i].name = strdup("n");
      }
    for (int i = 0; i < 200; i++)
      sum += named[i].id + (named[i].name ? (long long)strlen(named[i].name) : 0);
    /* Most names are still null, which free accepts. */
    for (int i = 0; i < 200; i++) free(named[i].name);
    free(named);
  }
  printf("arrays %lld\n", sum);
  sum = 0;
  for (int depth = 4; depth <= 12; depth++) {
    Node *root = build(depth);
    sum += check(root);
    free_tree(root);
  }
  printf("trees %lld\n", sum);
  return 0;
}
