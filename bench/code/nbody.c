/* Twin of nbody.pas: an n-body step over an array of structs made by a
   function returning a struct.  No fused multiply-adds, as zrk (below -O4)
   rounds every operation. */
#pragma STDC FP_CONTRACT OFF
#include <math.h>
#include <stdio.h>

typedef struct { double x, y, z, vx, vy, vz, mass; } Body;
#define NB 5
#define SOLAR_MASS 39.47841760435743
#define DAYS_PER_YEAR 365.24
static Body bodies[NB];

/* Takes velocities per day and masses relative to SOLAR_MASS, and stores velocities per year and
   scaled masses. All later arithmetic, including the time step, relies on these converted units. */
static Body make_body(double x, double y, double z, double vx, double vy, double vz,
                      double mass) {
  Body b;
  b.x = x;
  b.y = y;
  b.z = z;
  b.vx = vx * DAYS_PER_YEAR;
  b.vy = vy * DAYS_PER_YEAR;
  b.vz = vz * DAYS_PER_YEAR;
  b.mass = mass * SOLAR_MASS;
  return b;
}

static void advance(double dt) {
  for (int i = 0; i < NB; i++) {
    /* The copy stays right for position and mass, which this loop leaves alone. Its velocity goes
       stale as pairs are handled, so the updates below go to bodies[i] and not to ib. */
    Body ib = bodies[i];
    for (int j = i + 1; j < NB; j++) {
      double dx = ib.x - bodies[j].x;
      double dy = ib.y - bodies[j].y;
      double dz = ib.z - bodies[j].z;
      double d2 = dx * dx + dy * dy + dz * dz;
      /* Dividing by the cube of the distance lets the plain offsets dx, dy and dz carry the
         direction while the pull falls with the square. With d2 = 4 and dt = 0.01 mag is 0.00125.
         Two bodies must not share a position, as d2 would be zero. */
      double mag = dt / (d2 * sqrt(d2));
      bodies[i].vx = bodies[i].vx - dx * bodies[j].mass * mag;
      bodies[i].vy = bodies[i].vy - dy * bodies[j].mass * mag;
      bodies[i].vz = bodies[i].vz - dz * bodies[j].mass * mag;
      /* The other body gets the opposite push, weighted by ib's mass, which keeps the total
         momentum unchanged apart from rounding. */
      bodies[j].vx = bodies[j].vx + dx * ib.mass * mag;
      bodies[j].vy = bodies[j].vy + dy * ib.mass * mag;
      bodies[j].vz = bodies[j].vz + dz * ib.mass * mag;
    }
  }
  /* Positions move only after all pairs are done, since the loop above must see every body at the
     same moment. */
  for (int i = 0; i < NB; i++) {
    Body *b = &bodies[i];
    b->x = b->x + dt * b->vx;
    b->y = b->y + dt * b->vy;
    b->z = b->z + dt * b->vz;
  }
}

/* Kinetic energy of every body minus the attraction of each pair. Starting j at i + 1 counts a
   pair once. */
static double energy(void) {
  double e = 0.0;
  for (int i = 0; i < NB; i++) {
    Body b = bodies[i];
    e = e + 0.5 * b.mass * (b.vx * b.vx + b.vy * b.vy + b.vz * b.vz);
    for (int j = i + 1; j < NB; j++) {
      double dx = b.x - bodies[j].x;
      double dy = b.y - bodies[j].y;
      double dz = b.z - bodies[j].z;
      e = e - b.mass * bodies[j].mass / sqrt(dx * dx + dy * dy + dz * dz);
    }
  }
  return e;
}

int main(void) {
  bodies[0] = make_body(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
  bodies[1] = make_body(4.84143144246472090e+00, -1.16032004402742839e+00,
                        -1.03622044471123109e-01, 1.66007664274403694e-03,
                        7.69901118419740425e-03, -6.90460016972063023e-05,
                        9.54791938424326609e-04);
  bodies[2] = make_body(8.34336671824457987e+00, 4.12479856412430479e+00,
                        -4.03523417114321381e-01, -2.76742510726862411e-03,
                        4.99852801234917238e-03, 2.30417297573763929e-05,
                        2.85885980666130812e-04);
  bodies[3] = make_body(1.28943695621391310e+01, -1.51111514016986312e+01,
                        -2.23307578892655734e-01, 2.96460137564761618e-03,
                        2.37847173959480950e-03, -2.96589568540237556e-05,
                        4.36624404335156298e-05);
  bodies[4] = make_body(1.53796971148509165e+01, -2.59193146099879641e+01,
                        1.79258772950371181e-01, 2.68067772490389322e-03,
                        1.62824170038242295e-03, -9.51592254519715870e-05,
                        5.15138902046611451e-05);
  /* Sums the momentum of all bodies. The first body is at rest so far and adds nothing. */
  double px = 0.0, py = 0.0, pz = 0.0;
  for (int i = 0; i < NB; i++) {
    px = px + bodies[i].vx * bodies[i].mass;
    py = py + bodies[i].vy * bodies[i].mass;
    pz = pz + bodies[i].vz * bodies[i].mass;
  }
  /* Gives the first body the opposite momentum, so the system as a whole does not drift. Dividing
     by SOLAR_MASS works because that body was made with mass 1.0. */
  bodies[0].vx = -px / SOLAR_MASS;
  bodies[0].vy = -py / SOLAR_MASS;
  bodies[0].vz = -pz / SOLAR_MASS;
  /* Printed in billionths, rounded to an integer. The same figure after the steps shows how far
     the integration let the energy wander. */
  printf("before %lld\n", llround(energy() * 1000000000.0));
  for (int n = 1; n <= 20000; n++)
    advance(0.01);
  printf("after %lld\n", llround(energy() * 1000000000.0));
  return 0;
}
