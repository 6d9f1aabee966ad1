program members;
{$mode objzrk}
type
  TKind = (kA, kB, kC, kD);
  TBits = bitpacked record
    flag: boolean;
    small: 0..7;
    kind: TKind;
    mid: 0..1023;
    big: 0..65535;
    ch: char;
  end;
  TPair = record
    a, b: longint;
  end;
  TBox = class
  private
    FPair: TPair;
    FCount: longint;
  public

    property Count: longint read FCount;
    property Second: longint read FPair.b;
    function Twice: longint;
    property Doubled: longint read Twice;
  end;

const
  Greeting = 'hello';
  Neg = -5;
  Half: single = 0.5;
  Ratio = 0.25;
  NilPtr = nil;
  Digits = ['0'..'9'];

threadvar
  tcount: longint;

var
  bits: TBits;
  box: TBox;

function TBox.Twice: longint;
begin
  Twice := FCount * 2;
end;

procedure Show;
begin
  writeln(box.Count, ' ', box.Second, ' ', box.Doubled);
end;

begin
  tcount := 77;
  bits.flag := true;
  bits.small := 5;
  bits.kind := kC;
  bits.mid := 1000;
  bits.big := 54321;
  bits.ch := 'z';
  box := TBox.Create;
  box.FCount := 6;
  box.FPair.b := 13;
  Show;
  writeln(tcount, ' ', bits.mid, ' ', Neg, ' ', Ratio:0:2, ' ', Greeting, ' ', '7' in Digits, ' ', Half:0:1);
  tcount := tcount + bits.small;
  writeln(tcount);
end.
