// Start-up of a Windows on Arm DLL: the entry point of the image, which the
// loader calls as DllMain(instance, reason, reserved) with the reason in
// w1.  When the DLL is attached to the process (reason 1) it keeps the
// stack pointer and runs the library's main routine (PASCALMAIN), which
// initialises the system unit and the library's other units and runs its
// main block; when it is detached (reason 0) after that, ZRK_LIB_EXIT of
// the system unit finalises them.  Attaching and detaching threads (2 and
// 3) does nothing.  The result is always TRUE.
//
// The DLL has start-up variables of its own, as prt0 gives a program: the
// process's command line is not split here, so the library sees one
// argument (an empty program name) and an empty environment.
//
// As the start-up code of a program, the entry has unwind data of its own
// and one scope record for __ZRK_specific_handler: a Pascal exception that
// nothing in the library's initialisation or finalisation handles is
// reported and ends the process with run-time error 217.

	.include "objfmt.inc"

	.text
	.globl	_DLLMainCRTStartup	// the entry name of the internal link
	.globl	_DLLWinMainCRTStartup	// the same, for a GUI application
	.globl	DllMainCRTStartup
	.p2align 2
_DLLWinMainCRTStartup:
_DLLMainCRTStartup:
DllMainCRTStartup:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
.Ldll_start:
	cmp	w1, #1			// DLL_PROCESS_ATTACH
	b.eq	1f
	cbnz	w1, 9f			// the thread reasons
	// DLL_PROCESS_DETACH: only what was initialised is finalised
	adrp	x10, zrk_dll_initialized
	ldrb	w9, [x10, :lo12:zrk_dll_initialized]
	cbz	w9, 9f
	strb	wzr, [x10, :lo12:zrk_dll_initialized]
	bl	ZRK_LIB_EXIT
	b	9f
1:	adrp	x10, zrk_dll_initialized
	ldrb	w9, [x10, :lo12:zrk_dll_initialized]
	cbnz	w9, 9f
	mov	w9, #1
	strb	w9, [x10, :lo12:zrk_dll_initialized]
	mov	x9, sp
	adrp	x10, zrk_initialstackptr
	str	x9, [x10, :lo12:zrk_initialstackptr]
	// one argument, the empty name, and no environment strings
	adrp	x9, zrk_dll_args
	add	x9, x9, :lo12:zrk_dll_args
	adrp	x11, zrk_dll_noname
	add	x11, x11, :lo12:zrk_dll_noname
	str	x11, [x9]
	mov	x11, #1
	adrp	x10, zrk_argc
	str	x11, [x10, :lo12:zrk_argc]
	adrp	x10, zrk_argv
	str	x9, [x10, :lo12:zrk_argv]
	add	x9, x9, #8
	adrp	x10, zrk_envp
	str	x9, [x10, :lo12:zrk_envp]
	bl	PASCALMAIN
	b	9f
.Ldll_end:
	// x0: the exception object
	bl	zrk_seh_unhandled
	brk	#0xF000
9:	mov	w0, #1			// TRUE
	ldp	x29, x30, [sp], #16
	ret
.Ldll_entry_end:

	zrk_seh_catchall DllMainCRTStartup, .Ldll_entry_end, .Ldll_xdata, .Ldll_start, .Ldll_end

	.section .rdata,"dr"
	// four bytes, four aligned: the unwind data that the link may place
	// after it must stay aligned (the low bits of its address in the
	// function table tell its form)
	.p2align 2
zrk_dll_noname:
	.byte	0, 0, 0, 0

	zrk_startvars
	.bss
	.p2align 3
// argv: the name's pointer, then the nil that ends argv and is envp
zrk_dll_args:
	.zero	16
zrk_dll_initialized:
	.zero	1
