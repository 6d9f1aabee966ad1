/* Twin of dynarr.pas: a sieve, a list grown by doubling, matrices as
   arrays of rows. */
#include <stdio.h>
#include <stdlib.h>
#include <stdbool.h>

/* Each row is a zeroed block of its own, so the caller must hand the result to drop with the same
   n. */
static int **matrix(int n) {
  int **m = calloc((size_t)n, sizeof *m);
  for (int i = 0; i < n; i++) m[i] = calloc((size_t)n, sizeof **m);
  return m;
}

static void drop(int **m, int n) {
  for (int i = 0; i < n; i++) free(m[i]);
  free(m);
}

int main(void) {
  int n = 200000;
  bool *sieve = calloc((size_t)n + 1, 1);
  for (int i = 2; i <= n; i++) sieve[i] = true;
  /* A composite up to n has a factor no larger than its square root, so i can stop there. Crossing
     out starts at i * i because smaller multiples have a smaller prime factor. */
  for (int i = 2; i * i <= n; i++)
    if (sieve[i])
      for (int j = i * i; j <= n; j += i) sieve[j] = false;
  int count = 0, cap = 16;
  int *primes = calloc((size_t)cap, sizeof *primes);
  for (int i = 2; i <= n; i++)
    if (sieve[i]) {
      /* The 17th prime, 59, grows the list from 16 to 32. realloc leaves the new half unset, so it
         is zeroed, and cap changes last because that loop needs the old value. */
      if (count == cap) {
        primes = realloc(primes, 2 * (size_t)cap * sizeof *primes);
        for (int k = cap; k < 2 * cap; k++) primes[k] = 0;
        cap *= 2;
      }
      primes[count++] = i;
    }
  long long sum = 0;
  for (int i = 0; i < count; i++) sum += primes[i];
  printf("primes %d sum %lld\n", count, sum);
  n = 40;
  int **a = matrix(n), **b = matrix(n), **c = matrix(n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      a[i][j] = (i * 3 + j) % 17;
      b[i][j] = (i + j * 5) % 13;
    }
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      long long s = 0;
      for (int k = 0; k < n; k++) s += a[i][k] * b[k][j];
      /* The cast loses nothing, as s is at most 40 * 16 * 12 = 7680. */
      c[i][j] = (int)s;
    }
  sum = 0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) sum += (long long)c[i][j] * (i + 1) - j;
  printf("matrix %lld\n", sum);
  drop(a, n);
  drop(b, n);
  drop(c, n);
  free(primes);
  free(sieve);
  return 0;
}
