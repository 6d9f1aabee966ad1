/* Twin of interp.pas: a stack machine with a switch per instruction. */
#include <stdio.h>

enum Op { opPush, opLoad, opStore, opAdd, opSub, opMul, opMod, opJumpIfNot,
          opJump, opLess, opHalt };
/* arg is a constant for opPush, a variable index for opLoad and opStore, and an instruction index
   for the jumps. The other instructions ignore it. */
typedef struct { unsigned char op; int arg; } Instr;
static Instr code[64];
static long long stack[64], vars[8];
static int ncode;

static void emit(enum Op op, int arg) {
  code[ncode].op = (unsigned char)op;
  code[ncode].arg = arg;
  ncode++;
}

static int run(void) {
  int pc = 0, sp = 0, steps = 0;
  while (code[pc].op != opHalt) {
    steps++;
    Instr *in = &code[pc];
    /* pc moves on before the switch so that a jump can overwrite it. */
    pc++;
    switch (in->op) {
    case opPush: stack[sp++] = in->arg; break;
    case opLoad: stack[sp++] = vars[in->arg]; break;
    case opStore: vars[in->arg] = stack[--sp]; break;
    case opAdd: case opSub: case opMul: case opMod: case opLess: {
      /* The right operand is on top. It is popped, and the result replaces the left one: pushing 7
         and then 3 makes opSub leave 4. */
      long long b = stack[--sp], a = stack[sp - 1];
      switch (in->op) {
      case opAdd: a = a + b; break;
      case opSub: a = a - b; break;
      case opMul: a = a * b; break;
      case opMod: a = a % b; break;
      case opLess: a = a < b; break;
      }
      stack[sp - 1] = a;
      break;
    }
    case opJumpIfNot:
      if (stack[--sp] == 0) pc = in->arg;
      break;
    case opJump: pc = in->arg; break;
    }
  }
  return steps;
}

int main(void) {
  ncode = 0;
  emit(opPush, 0); emit(opStore, 0);
  emit(opPush, 0); emit(opStore, 1);
  /* The loop test starts at index 4 and leaves for index 29, the opHalt. Both targets are fixed
     numbers, so adding or removing an instruction means adjusting them. */
  emit(opLoad, 0); emit(opPush, 20000); emit(opLess, 0); emit(opJumpIfNot, 29);
  emit(opLoad, 1);
  emit(opLoad, 0); emit(opLoad, 0); emit(opMul, 0); emit(opPush, 3); emit(opMul, 0);
  emit(opAdd, 0);
  emit(opLoad, 0); emit(opPush, 7); emit(opMul, 0); emit(opAdd, 0);
  emit(opPush, 1); emit(opAdd, 0);
  /* Variable 1 becomes (v + 3 * i * i + 7 * i + 1) mod 1000003, giving 1 and then 12 for i = 0 and
     1. */
  emit(opPush, 1000003); emit(opMod, 0); emit(opStore, 1);
  emit(opLoad, 0); emit(opPush, 1); emit(opAdd, 0); emit(opStore, 0);
  emit(opJump, 4);
  emit(opHalt, 0);
  int steps = run();
  printf("steps %d result %lld\n", steps, vars[1]);
  return 0;
}
