/* Twin of strings.pas: a growing string of numbers, words cut out of it
   and compared. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct { char *p; size_t len, cap; } Str;

/* len leaves out the closing zero, hence the extra 1. A zeroed Str works, as realloc then
   allocates: the first "w" needs 2 bytes and gets 4. t must not point into s, whose buffer may
   move. */
static void append(Str *s, const char *t, size_t n) {
  if (s->len + n + 1 > s->cap) {
    s->cap = (s->len + n + 1) * 2;
    s->p = realloc(s->p, s->cap);
  }
  memcpy(s->p + s->len, t, n);
  s->len += n;
  s->p[s->len] = 0;
}

static char *words[1000];

int main(void) {
  Str s = {0, 0, 0};
  char t[32];
  for (int i = 1; i <= 6000; i++) {
    int n = snprintf(t, sizeof t, "%d", i * 7919 % 100003);
    append(&s, t, (size_t)n);
    append(&s, ",", 1);
  }
  long long h = 0;
  int digits7 = 0;
  for (size_t i = 0; i < s.len; i++) {
    /* The remainder keeps h small enough for the next multiplication. */
    h = (h * 31 + (unsigned char)s.p[i]) % 1000000007;
    if (s.p[i] == '7') digits7++;
  }
  printf("length %zu hash %lld sevens %d\n", s.len, h, digits7);
  /* j runs on through the numbers from word to word, so the first word is "w7919". */
  size_t j = 0;
  for (int i = 0; i < 1000; i++) {
    Str w = {0, 0, 0};
    append(&w, "w", 1);
    while (s.p[j] != ',') {
      append(&w, &s.p[j], 1);
      j++;
    }
    j++;
    /* The buffer now belongs to words and is freed at the end. */
    words[i] = w.p;
  }
  int less = 0;
  for (int i = 0; i < 1000; i++)
    for (int k = 0; k < 200; k++)
      if (strcmp(words[i], words[k]) < 0) less++;
  printf("less %d\n", less);
  for (int i = 0; i < 1000; i++)
    free(words[i]);
  free(s.p);
  return 0;
}
