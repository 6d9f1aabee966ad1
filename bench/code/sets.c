/* Twin of sets.pas: sets as bit masks, 256 bits as four words. */
#include <stdio.h>
#include <stdint.h>

typedef struct { uint64_t w[4]; } Bytes;

/* i must be 0..255: the upper bits choose the word and the low six the bit, so 70 is bit 6 of word
   1. The cast lets the shift reach bit 63. */
static void incl(Bytes *s, int i) { s->w[i >> 6] |= (uint64_t)1 << (i & 63); }
static int in(const Bytes *s, int i) { return (s->w[i >> 6] >> (i & 63)) & 1; }

int main(void) {
  int members = 0, hits = 0;
  for (int round = 1; round <= 300; round++) {
    Bytes a = {{0}}, b = {{0}}, c, one = {{0}}, low = {{0}};
    for (int i = 0; i < 256; i++) {
      if ((i * round) % 3 == 0) incl(&a, i);
      if ((i + round) % 5 < 2) incl(&b, i);
    }
    incl(&one, round % 256);
    for (int i = 0; i <= 9; i++) incl(&low, i);
    /* low is removed last, so a member of one from 0 to 9 is lost again. */
    for (int k = 0; k < 4; k++) c.w[k] = ((a.w[k] & b.w[k]) | one.w[k]) & ~low.w[k];
    for (int i = 0; i < 256; i++)
      if (in(&c, i)) members++;
    unsigned pal = 0;
    for (int j = 0; j <= 40; j++) {
      int col = (j * round) % 7;
      if (pal & (1u << col)) hits++;
      else pal |= 1u << col;
      /* Starts over once all seven colours are taken. */
      if (pal == 0x7f) pal = 0;
    }
  }
  printf("members %d hits %d\n", members, hits);
  return 0;
}
