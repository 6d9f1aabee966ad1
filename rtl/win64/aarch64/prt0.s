// Start-up of a Windows on Arm console program: the entry point of the
// image.  It keeps the initial stack pointer, makes argc, argv and the
// environment (zrk_win_startargs of the system layer) and calls the main
// program, which ends the process.
//
// The routine has a frame record and unwind data of its own (written out
// here: .pdata and .xdata), so that the system's exception dispatch walks
// through it, and one scope record for __ZRK_specific_handler around the
// call of the main program: it takes every Pascal exception that nothing
// else handled, after the finally blocks on the way have run, and ends the
// program with its report and run-time error 217 (zrk_seh_unhandled).

	.include "objfmt.inc"

	.text
	.globl	mainCRTStartup
	.globl	_mainCRTStartup		// the entry name of the internal link
	.p2align 2
_mainCRTStartup:
mainCRTStartup:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	add	x9, sp, #16		// the stack pointer at entry
	adrp	x10, zrk_initialstackptr
	str	x9, [x10, :lo12:zrk_initialstackptr]
	sub	sp, sp, #16
	bl	zrk_win_startargs
.Lmain_start:
	bl	PASCALMAIN
	mov	w0, #0
	bl	_$dll$kernel32$ExitProcess
	brk	#0xF000
.Lmain_end:
	// x0: the exception object (its record is on top of the stack of
	// exceptions, where the report takes it from)
	bl	zrk_seh_unhandled
	brk	#0xF000
.Lstartup_end:

	zrk_seh_catchall mainCRTStartup, .Lstartup_end, .Lstartup_xdata, .Lmain_start, .Lmain_end

	// The start-up code's handler, image-relative: the language-specific
	// handler knows by it the exceptions that nothing else handles.
	.section .rdata,"dr"
	.p2align 2
	.globl	zrk_seh_startup_handler
zrk_seh_startup_handler:
	.rva	.Lmain_end

	zrk_startvars
