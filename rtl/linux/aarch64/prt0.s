// Start-up object of a static program that does not use the C library.
//
// The kernel enters _start with sp pointing at argc, followed by the
// argument pointers, a nil, the environment pointers and another nil.
// _start keeps these where the system unit can read them, aligns the
// stack to 16 bytes, calls the program's main routine and ends the process
// with the value that routine returns (the main routine normally ends the
// program itself and never returns).
//
// The code that objects put into their .init sections runs before the
// main routine, that of their .fini sections when the program ends
// (zrk_run_fini, which the system unit calls last): _init and _fini start
// here, every object's code follows in link order, and prt0end, the last
// object of the link, ends them.  Linked without prt0end (its symbol
// zrk_initfini_end is 0), neither is called.
//
// Variables, all 8 bytes wide (a 32-bit read of zrk_argc gives argc too):
//   zrk_initialstackptr  sp on entry
//   zrk_argc             number of arguments, the program name included
//   zrk_argv             address of the argument pointers
//   zrk_envp             address of the environment pointers

	.include "objfmt.inc"
	zrk_objstart
	.text
	// The entry of a program linked against shared libraries is the same:
	// the dynamic loader leaves sp as the kernel does.  The routine it
	// passes in x0 is not called; the system unit finalises the libraries
	// itself (it needs no C library for that).
	.globl	_dynamic_start
	.type	_dynamic_start, %function
	.globl	_start
	.type	_start, %function
	.p2align 2
_dynamic_start:
_start:
	.cfi_startproc
	.cfi_undefined x30
	// No caller: a zero frame pointer and link register end the chain.
	mov	x29, #0
	mov	x30, #0
	zrk_keepsp
	ldr	x11, [x9]
	zrk_str	x11, zrk_argc
	add	x12, x9, #8
	zrk_str	x12, zrk_argv
	// The environment starts past the argument pointers and their nil.
	add	x13, x12, x11, lsl #3
	add	x13, x13, #8
	zrk_str	x13, zrk_envp
	and	x9, x9, #0xfffffffffffffff0
	mov	sp, x9
	// _init only when prt0end is linked, which ends it (a weak symbol
	// that is not defined reads 0 from its GOT entry).
	adrp	x10, :got:zrk_initfini_end
	ldr	x10, [x10, :got_lo12:zrk_initfini_end]
	cbz	x10, 1f
	bl	_init
1:	bl	PASCALMAIN
	// exit_group with the main routine's result.
	mov	x8, #94
	svc	#0
	b	.
	.cfi_endproc
	.size	_start, .-_start
	.size	_dynamic_start, .-_dynamic_start

	.globl	zrk_run_fini
	.type	zrk_run_fini, %function
	.p2align 2
zrk_run_fini:
	adrp	x10, :got:zrk_initfini_end
	ldr	x10, [x10, :got_lo12:zrk_initfini_end]
	cbz	x10, 1f
	b	_fini
1:	ret
	.size	zrk_run_fini, .-zrk_run_fini
	.weak	zrk_initfini_end

	// The beginnings of _init and _fini (each keeps a frame record).
	.section .init,"ax",%progbits
	.globl	_init
	.type	_init, %function
	.p2align 2
_init:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	.section .fini,"ax",%progbits
	.globl	_fini
	.type	_fini, %function
	.p2align 2
_fini:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp

	zrk_startvars

	zrk_objend
