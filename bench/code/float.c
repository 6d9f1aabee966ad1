/* Twin of float.pas: Mandelbrot and a few bodies.  No fused multiply-adds,
   as zrk (below -O4) rounds every operation. */
#pragma STDC FP_CONTRACT OFF
#include <stdio.h>
#include <math.h>

#define NB 5
static double px[NB], py[NB], vx[NB], vy[NB], m[NB];

static int mandel(int size, int limit) {
  int inside = 0;
  for (int i = 0; i < size; i++)
    for (int j = 0; j < size; j++) {
      /* Maps column j to -2.0 up to just below 1.0, and row i to -1.2 up to just below 1.2. */
      double cr = 3.0 * j / size - 2.0;
      double ci = 2.4 * i / size - 1.2;
      double zr = 0.0, zi = 0.0;
      int k = 0;
      while (k < limit && zr * zr + zi * zi <= 4.0) {
        /* t holds the new zr back because the next line still needs the old one. */
        double t = zr * zr - zi * zi + cr;
        zi = 2.0 * zr * zi + ci;
        zr = t;
        k++;
      }
      /* A point that used up all its iterations counts as inside. */
      if (k == limit) inside++;
    }
  return inside;
}

static void advance(double dt) {
  /* Visits each pair once and changes both velocities in opposite directions. Positions move in a
     second loop, so every pair is computed from the positions at the start of the step. */
  for (int i = 0; i < NB; i++)
    for (int j = i + 1; j < NB; j++) {
      double dx = px[i] - px[j];
      double dy = py[i] - py[j];
      /* The added 0.01 keeps the divisor above zero even when two bodies meet. */
      double d2 = dx * dx + dy * dy + 0.01;
      double f = dt / (d2 * sqrt(d2));
      vx[i] = vx[i] - dx * m[j] * f;
      vy[i] = vy[i] - dy * m[j] * f;
      vx[j] = vx[j] + dx * m[i] * f;
      vy[j] = vy[j] + dy * m[i] * f;
    }
  for (int i = 0; i < NB; i++) {
    px[i] = px[i] + dt * vx[i];
    py[i] = py[i] + dt * vy[i];
  }
}

static double energy(void) {
  double e = 0.0;
  for (int i = 0; i < NB; i++)
    e = e + 0.5 * m[i] * (vx[i] * vx[i] + vy[i] * vy[i]);
  return e;
}

int main(void) {
  printf("mandel %d\n", mandel(96, 120));
  for (int i = 0; i < NB; i++) {
    px[i] = i * 1.5 - 3.0;
    py[i] = (i % 2) * 2.0 - 1.0;
    vx[i] = 0.1 * i;
    vy[i] = -0.05 * i;
    m[i] = 1.0 + i * 0.25;
  }
  for (int i = 1; i <= 20000; i++)
    advance(0.001);
  /* Scales to millionths and cuts off the fraction, so the output is an integer. */
  printf("energy %lld\n", (long long)(energy() * 1000000.0));
  printf("x0 %lld\n", (long long)(px[0] * 1000000.0));
  return 0;
}
