program types;
{$mode objzrk}{$H+}
uses variants;

type
  TSub = 3..9;
  TColor = (red, green, blue, cyan);
  TWarm = red..green;
  TSmallSet = set of 0..7;
  TBigSet = set of byte;
  TFn = function(a: longint): longint;
  TMethod = procedure(x: longint) of object;
  PRec = ^TRec;
  TRec = packed record
    a: byte;
    case tag: boolean of
      true: (i: longint);
      false: (d: double; s: single);
  end;
  TBits = bitpacked record
    f1: 0..3;
    f2: boolean;
  end;
  TPacked = packed array[1..4] of boolean;
  TBitArr = bitpacked array[0..15] of boolean;
  TMatrix = array[1..2, 1..3] of integer;
  IThing = interface
    procedure Go;
  end;
  TObj = object
    v: longint;
    procedure Touch;
  end;
  TBase = class
    b: longint;
  end;
  TDerived = class(TInterfacedObject, IThing)
    b: longint;
    c: string;
    procedure Hit(x: longint);
    procedure Go;
  end;
  TBaseClass = class of TDerived;

procedure TObj.Touch;
begin
  v := v + 1;
end;

procedure TDerived.Go;
begin
end;

procedure TDerived.Hit(x: longint);
begin
  b := x;
end;

function Twice(a: longint): longint;
begin
  Twice := a * 2;
end;

procedure OpenArr(const a: array of longint; var s: shortstring; out w: widestring; u: unicodestring);
begin
  s := 'x';
  w := 'y';
  if length(a) > 0 then u := 'z';
end;

procedure Formal(var x);
begin
end;

var
  sub: TSub;
  warm: TWarm;
  ss: TSmallSet;
  bs: TBigSet;
  fn: TFn;
  m: TMethod;
  pr: PRec;
  rec: TRec;
  bits: TBits;
  pk: TPacked;
  ba: TBitArr;
  mat: TMatrix;
  intf: IThing;
  obj: TObj;
  der: TDerived;
  cls: TBaseClass;
  v: variant;
  f: file of longint;
  t: text;
  ch: char;
  wc: widechar;
  cur: currency;
  ext: extended;
  c64: comp;
  q: qword;
  i64: int64;
  p: pointer;
  dyn2: array of array of byte;
  short: shortstring;
  ws: widestring;
  us: unicodestring;
  b8: bytebool;
begin
  sub := 4; warm := green; ss := [1, 3]; bs := [200];
  fn := @Twice; pr := @rec; rec.a := 1;
  der := TDerived.Create; m := @der.Hit; cls := TDerived;
  obj.Touch; v := 3; ch := 'a'; wc := 'b'; cur := 1.5; ext := 2.5; c64 := 7; q := 1; i64 := -1; p := nil;
  SetLength(dyn2, 2, 2); short := 'q'; ws := 'w'; us := 'u'; b8 := true;
  OpenArr([1, 2], short, ws, us);
  Formal(rec);
  m(5);
  writeln(fn(sub), ' ', der.b, ' ', ord(warm), ' ', mat[1,1], ' ', pk[1], ' ', ba[0], ' ', bits.f1, ' ', cls.ClassName);
end.
