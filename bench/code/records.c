/* Twin of records.pas: particles in a box and a grid of counts. */
#include <stdio.h>

typedef struct { int x, y, vx, vy, hits; } Particle;
#define COUNT 500
#define SIZE 10000
#define CELLS 16
static Particle ps[COUNT];
static int grid[CELLS][CELLS];
static int seed;

static int next(void) {
  /* Keeps the seed in 0..65535, so the multiplication cannot overflow an int. */
  seed = (seed * 1103 + 12345) % 65536;
  return seed;
}

int main(void) {
  seed = 7;
  for (int i = 0; i < COUNT; i++) {
    ps[i].x = next() % SIZE;
    ps[i].y = next() % SIZE;
    ps[i].vx = next() % 61 - 30;
    ps[i].vy = next() % 61 - 30;
    ps[i].hits = 0;
  }
  for (int i = 0; i < CELLS; i++)
    for (int j = 0; j < CELLS; j++)
      grid[i][j] = 0;
  for (int step = 1; step <= 600; step++)
    for (int i = 0; i < COUNT; i++) {
      Particle *p = &ps[i];
      p->x += p->vx;
      p->y += p->vy;
      if (p->x < 0 || p->x >= SIZE) {
        p->vx = -p->vx;
        /* The velocity is already reversed, so adding it twice undoes the step and takes it the
           other way: 9990 with vx 20 reaches 10010, then becomes 9970. */
        p->x += 2 * p->vx;
        p->hits++;
      }
      if (p->y < 0 || p->y >= SIZE) {
        p->vy = -p->vy;
        p->y += 2 * p->vy;
        p->hits++;
      }
      /* Must follow the bounces, which bring both coordinates back into 0..SIZE-1. Then 9999 * 16
         / 10000 gives 15, the last cell. */
      grid[p->x * CELLS / SIZE][p->y * CELLS / SIZE]++;
    }
  long long sum = 0;
  for (int i = 0; i < COUNT; i++)
    sum += ps[i].x + 3LL * ps[i].y + 7LL * ps[i].hits;
  printf("particles %lld\n", sum);
  sum = 0;
  /* Weights the cells 1 to 256, so the sum depends on where the counts lie. */
  for (int i = 0; i < CELLS; i++)
    for (int j = 0; j < CELLS; j++)
      sum += (long long)grid[i][j] * (i * CELLS + j + 1);
  printf("grid %lld\n", sum);
  return 0;
}
