program interp;
{ A small interpreter: a stack machine with a case over the operation of
  each instruction, running a program that sums the values of a
  polynomial in a loop. }
type
  TOp = (opPush, opLoad, opStore, opAdd, opSub, opMul, opMod, opJumpIfNot,
    opJump, opLess, opHalt);
  TInstr = record
    op: TOp;
    arg: LongInt;
  end;
var
  code: array[0..63] of TInstr;
  stack: array[0..63] of Int64;
  vars: array[0..7] of Int64;
  ncode: LongInt;

procedure emit(op: TOp; arg: LongInt);
begin
  code[ncode].op := op;
  code[ncode].arg := arg;
  ncode := ncode + 1;
end;

function run: LongInt;
var
  pc, sp, steps: LongInt;
  a, b: Int64;
begin
  pc := 0;
  sp := 0;
  steps := 0;
  while code[pc].op <> opHalt do begin
    steps := steps + 1;
    with code[pc] do begin
      pc := pc + 1;
      case op of
        opPush: begin stack[sp] := arg; sp := sp + 1; end;
        opLoad: begin stack[sp] := vars[arg]; sp := sp + 1; end;
        opStore: begin sp := sp - 1; vars[arg] := stack[sp]; end;
        opAdd, opSub, opMul, opMod, opLess: begin
          sp := sp - 1;
          b := stack[sp];
          a := stack[sp - 1];
          case op of
            opAdd: a := a + b;
            opSub: a := a - b;
            opMul: a := a * b;
            opMod: a := a mod b;
            opLess: if a < b then a := 1 else a := 0;
          end;
          stack[sp - 1] := a;
        end;
        opJumpIfNot: begin
          sp := sp - 1;
          if stack[sp] = 0 then pc := arg;
        end;
        opJump: pc := arg;
      end;
    end;
  end;
  run := steps;
end;

var
  steps: LongInt;
begin
  ncode := 0;
  { i := 0; s := 0; while i < 20000 do begin s := (s + i*i*3 + i*7 + 1) mod 1000003; i := i + 1 end }
  emit(opPush, 0); emit(opStore, 0);
  emit(opPush, 0); emit(opStore, 1);
  emit(opLoad, 0); emit(opPush, 20000); emit(opLess, 0); emit(opJumpIfNot, 29);
  emit(opLoad, 1);
  emit(opLoad, 0); emit(opLoad, 0); emit(opMul, 0); emit(opPush, 3); emit(opMul, 0);
  emit(opAdd, 0);
  emit(opLoad, 0); emit(opPush, 7); emit(opMul, 0); emit(opAdd, 0);
  emit(opPush, 1); emit(opAdd, 0);
  emit(opPush, 1000003); emit(opMod, 0); emit(opStore, 1);
  emit(opLoad, 0); emit(opPush, 1); emit(opAdd, 0); emit(opStore, 0);
  emit(opJump, 4);
  emit(opHalt, 0);
  steps := run;
  writeln('steps ', steps, ' result ', vars[1]);
end.
