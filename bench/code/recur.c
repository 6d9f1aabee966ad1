/* Twin of recur.pas: Fibonacci, queens, Hanoi, Ackermann. */
#include <stdio.h>
#include <stdbool.h>

/* Rows are implied by the recursion. With 16 entries, row - c + n stays in range for boards up to
   n = 8. */
static bool col[16], diag1[16], diag2[16];
static int solutions, moves;

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static void place(int row, int n) {
  if (row == n) {
    solutions++;
    return;
  }
  for (int c = 0; c < n; c++)
    if (!col[c] && !diag1[row + c] && !diag2[row - c + n]) {
      col[c] = diag1[row + c] = diag2[row - c + n] = true;
      place(row + 1, n);
      /* Takes the queen back so the next column starts from the same state. */
      col[c] = diag1[row + c] = diag2[row - c + n] = false;
    }
}

static void hanoi(int n, int src, int dst, int via) {
  if (n == 0) return;
  hanoi(n - 1, src, via, dst);
  /* Adds a weighted sum, not a count: a move from peg 1 to peg 3 adds 6. */
  moves += src * 3 + dst;
  hanoi(n - 1, via, dst, src);
}

static int ack(int m, int n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}

int main(void) {
  printf("fib %d\n", fib(24));
  solutions = 0;
  place(0, 7);
  printf("queens %d\n", solutions);
  moves = 0;
  hanoi(16, 1, 3, 2);
  printf("hanoi %d\n", moves);
  printf("ack %d\n", ack(2, 300));
  return 0;
}
