/* Twin of virt.pas: shapes with a table of virtual functions. */
#include <stdio.h>
#include <stdlib.h>

typedef struct Shape Shape;
/* Holds one function pointer per operation. A shape points to the table of its kind, so a call
   picks the function at run time. */
typedef struct { int (*area)(Shape *); } VTable;
struct Shape { const VTable *vt; int w, h; };

static int shape_area(Shape *s) { (void)s; return 0; }
static int box_area(Shape *s) { return s->w * s->h; }
/* Multiplies before halving, so only the final result is rounded down: 3 by 5 gives 7. */
static int tri_area(Shape *s) { return s->w * s->h / 2; }
static int square_area(Shape *s) { return s->w * s->w; }
static const VTable shape_vt = {shape_area}, box_vt = {box_area},
                    tri_vt = {tri_area}, square_vt = {square_area};

/* Keeps the pointer to the table, which must outlive the shape; the tables here are static. The
   caller frees the result. */
static Shape *make(const VTable *vt, int w, int h) {
  Shape *s = malloc(sizeof *s);
  s->vt = vt;
  s->w = w;
  s->h = h;
  return s;
}
static int get_w(Shape *s) { return s->w; }

#define COUNT 64
int main(void) {
  Shape *shapes[COUNT];
  for (int i = 0; i < COUNT; i++)
    switch (i % 4) {
    case 0: shapes[i] = make(&box_vt, i + 1, i + 3); break;
    case 1: shapes[i] = make(&tri_vt, i + 2, i + 5); break;
    /* The height is 0 because a square's area uses the width alone. */
    case 2: shapes[i] = make(&square_vt, i + 1, 0); break;
    default: shapes[i] = make(&shape_vt, i, i); break;
    }
  long long sum = 0;
  for (int round = 1; round <= 15000; round++)
    for (int i = 0; i < COUNT; i++)
      sum = sum + shapes[i]->vt->area(shapes[i]) + get_w(shapes[i]) - shapes[i]->h + round;
  printf("sum %lld\n", sum);
  for (int i = 0; i < COUNT; i++)
    free(shapes[i]);
  return 0;
}
