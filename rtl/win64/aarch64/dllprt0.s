// Start-up of a Windows on Arm DLL: the entry point of the image, which the
// loader calls as DllMain(instance, reason, reserved) with the reason in
// w1.  When the DLL is attached to the process (reason 1) it keeps the
// stack pointer and runs the library's main routine (PASCALMAIN), which
// initialises the system unit and the library's other units and runs its
// main block; when it is detached (reason 0) after that, ZRK_LIB_EXIT of
// the system unit finalises them.  Attaching and detaching threads (2 and
// 3) does nothing.  The result is always TRUE.
//
// The DLL has start-up variables of its own, as prt0 gives a program, made
// the same way: the library sees the process's arguments (ParamStr(0) is
// the program's name) and its environment.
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
	// the process's arguments and environment, as a program has them
	bl	zrk_win_startargs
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

	// The start-up code's handler, image-relative: the language-specific
	// handler knows by it the exceptions that nothing else handles.
	.section .rdata,"dr"
	.p2align 2
	.globl	zrk_seh_startup_handler
zrk_seh_startup_handler:
	.rva	.Ldll_end

	zrk_startvars
	.bss
zrk_dll_initialized:
	.zero	1
