program virt;
{ Virtual calls and getters: shapes of three classes in an array, asked
  for their area (a virtual method) and their sides (a getter method and
  a field property) in a loop. }
{$mode objzrk}
type
  TShape = class
  private
    FW, FH: LongInt;
    function GetW: LongInt;
  public
    constructor Create(aw, ah: LongInt);
    function Area: LongInt; virtual;
    property W: LongInt read GetW;
    property H: LongInt read FH;
  end;
  TBox = class(TShape)
    function Area: LongInt; override;
  end;
  TTriangle = class(TShape)
    function Area: LongInt; override;
  end;
  TSquare = class(TBox)
    function Area: LongInt; override;
  end;

constructor TShape.Create(aw, ah: LongInt);
begin
  inherited Create;
  FW := aw;
  FH := ah;
end;

function TShape.GetW: LongInt;
begin
  Result := FW;
end;

function TShape.Area: LongInt;
begin
  Result := 0;
end;

function TBox.Area: LongInt;
begin
  Result := FW * FH;
end;

function TTriangle.Area: LongInt;
begin
  Result := FW * FH div 2;
end;

function TSquare.Area: LongInt;
begin
  Result := FW * FW;
end;

const
  count = 64;
var
  shapes: array[0..count - 1] of TShape;
  i, round: LongInt;
  sum: Int64;
begin
  for i := 0 to count - 1 do
    case i mod 4 of
      0: shapes[i] := TBox.Create(i + 1, i + 3);
      1: shapes[i] := TTriangle.Create(i + 2, i + 5);
      2: shapes[i] := TSquare.Create(i + 1, 0);
      else shapes[i] := TShape.Create(i, i);
    end;
  sum := 0;
  for round := 1 to 15000 do
    for i := 0 to count - 1 do
      sum := sum + shapes[i].Area + shapes[i].W - shapes[i].H + round;
  writeln('sum ', sum);
  for i := 0 to count - 1 do
    shapes[i].Free;
end.
