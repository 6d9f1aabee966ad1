{ The Objective-C run time as the compiler sees it: the base types that
  Objective-C declarations and message sends are typed with, and the
  run-time routines that compiled code calls.  Darwin targets only. }
unit objc;

{ The run time is a library of its own. }
{$linklib objc}

interface

type
  { Every Objective-C instance starts with its class pointer. }
  objc_object = record
    isa: Pointer;
  end;
  id = ^objc_object;

  objc_class = record
    isa: Pointer;
  end;
  pobjc_class = ^objc_class;

  objc_selector = record
  end;
  SEL = ^objc_selector;

  { The receiver and the class a message to the superclass is found
    from: objc_msgSendSuper2 searches the superclass of _class, which is
    the sending method's own class (its metaclass for a class method);
    objc_msgSendSuper searches _class itself. }
  objc_super = record
    receiver: id;
    _class: pobjc_class;
  end;
  pobjc_super = ^objc_super;

  { The entries and records of the class metadata the compiler writes for
    classes implemented in Pascal; their sizes go into the metadata. }
  objc_method = record
    name: SEL;
    types: PAnsiChar;
    imp: Pointer;
  end;

  objc_ivar = record
    offset: ^PtrUInt;
    name: PAnsiChar;
    types: PAnsiChar;
    alignment: LongWord;
    size: LongWord;
  end;

  objc_protocol = record
    isa: id;
    name: PAnsiChar;
    protocols: Pointer;
    instance_methods: Pointer;
    class_methods: Pointer;
    optional_instance_methods: Pointer;
    optional_class_methods: Pointer;
    instance_properties: Pointer;
    size: LongWord;
    flags: LongWord;
  end;

function objc_msgSend(self: id; op: SEL): id; cdecl; varargs; external name 'objc_msgSend';
function objc_msgSendSuper(super: pobjc_super; op: SEL): id; cdecl; varargs; external name 'objc_msgSendSuper';
function objc_msgSendSuper2(super: pobjc_super; op: SEL): id; cdecl; varargs; external name 'objc_msgSendSuper2';
function objc_getClass(name: PAnsiChar): id; cdecl; external name 'objc_getClass';
function objc_getMetaClass(name: PAnsiChar): id; cdecl; external name 'objc_getMetaClass';
function object_getClass(obj: id): pobjc_class; cdecl; external name 'object_getClass';
function sel_registerName(str: PAnsiChar): SEL; cdecl; external name 'sel_registerName';
function objc_getProtocol(name: PAnsiChar): Pointer; cdecl; external name 'objc_getProtocol';

implementation

end.
