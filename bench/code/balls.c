/* Twin of balls.pas: balls moved and bounced off the walls by a function
   taking the ball, many small field updates. */
#include <stdio.h>

typedef struct { int x, y, xVel, yVel; } Ball;
#define COUNT 100
#define WIDTH 500
#define HEIGHT 300
static Ball ball[COUNT];
static int seed, bounces;

/* Moves one ball a single step, handling x and y separately, so a corner hit counts two bounces.
   Putting the ball on the wall before reversing keeps one hit from counting twice: x 498 with xVel
   5 reaches 503, is stored as 500, and the next step gives 495. */
static void bounce(Ball *b) {
  b->x = b->x + b->xVel;
  b->y = b->y + b->yVel;
  if (b->x < 0) {
    b->x = 0;
    b->xVel = -b->xVel;
    bounces++;
  }
  if (b->x > WIDTH) {
    b->x = WIDTH;
    b->xVel = -b->xVel;
    bounces++;
  }
  if (b->y < 0) {
    b->y = 0;
    b->yVel = -b->yVel;
    bounces++;
  }
  if (b->y > HEIGHT) {
    b->y = HEIGHT;
    b->yVel = -b->yVel;
    bounces++;
  }
}

static int next(void) {
  /* The seed stays in 0..65535, so the product fits an int. Starting from 11 the first value is
     24478. */
  seed = (seed * 1103 + 12345) % 65536;
  return seed;
}

int main(void) {
  seed = 11;
  bounces = 0;
  for (int i = 0; i < COUNT; i++) {
    ball[i].x = next() % WIDTH;
    ball[i].y = next() % HEIGHT;
    /* Gives a velocity from -7 to 7, and zero is possible. */
    ball[i].xVel = next() % 15 - 7;
    ball[i].yVel = next() % 15 - 7;
  }
  for (int step = 1; step <= 5000; step++)
    for (int i = 0; i < COUNT; i++)
      bounce(&ball[i]);
  long long sum = 0;
  for (int i = 0; i < COUNT; i++)
    sum = sum + ball[i].x + 7LL * ball[i].y + 3LL * ball[i].xVel + ball[i].yVel;
  printf("balls %lld\n", sum);
  printf("bounces %d\n", bounces);
  return 0;
}
