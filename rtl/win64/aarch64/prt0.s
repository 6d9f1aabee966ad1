// Start-up of a Windows on Arm console program: the entry point of the
// image.  It keeps the initial stack pointer, makes argc and argv from the
// command line (GetCommandLineW, as UTF-8 in one heap block: arguments are
// separated by blanks and tabs, double quotes group blanks into an argument
// and are dropped; as the C run-time reads it, backslashes before a quote
// are halved, an odd one left making the quote a character, and "" inside
// quotes is a quote), leaves an empty environment and calls the main program,
// which ends the process.  kernel32 is called through the imports the
// system unit declares, by their assembler names.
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
	bl	_$dll$kernel32$GetCommandLineW
	mov	x19, x0			// the wide command line
	// x20 := its UTF-8 size in bytes (the terminating zero included)
	mov	w0, #65001		// CP_UTF8
	mov	w1, #0
	mov	x2, x19
	mov	w3, #-1
	mov	x4, #0
	mov	w5, #0
	mov	x6, #0
	mov	x7, #0
	bl	_$dll$kernel32$WideCharToMultiByte
	sxtw	x20, w0
	// one block: the argument pointers (at most size + 2 of them), then the text
	bl	_$dll$kernel32$GetProcessHeap
	add	x21, x20, #2
	lsl	x21, x21, #3		// bytes of the pointer array
	add	x2, x21, x20
	mov	w1, #0
	bl	_$dll$kernel32$HeapAlloc
	cbz	x0, 9f
	mov	x22, x0			// argv
	add	x23, x0, x21		// the text
	mov	w0, #65001
	mov	w1, #0
	mov	x2, x19
	mov	w3, #-1
	mov	x4, x23
	mov	w5, w20
	mov	x6, #0
	mov	x7, #0
	bl	_$dll$kernel32$WideCharToMultiByte
	// split in place: x9 reads, x10 writes, x11 counts, w12 is in quotes
	// (never ahead of the reading: an argument is no longer than its text)
	mov	x9, x23
	mov	x10, x23
	mov	x11, #0
1:	ldrb	w13, [x9]		// blanks before an argument
	cmp	w13, #' '
	b.eq	2f
	cmp	w13, #9
	b.ne	3f
2:	add	x9, x9, #1
	b	1b
3:	cbz	w13, 8f
	str	x10, [x22, x11, lsl #3]
	add	x11, x11, #1
	mov	w12, #0
4:	ldrb	w13, [x9]
	cbz	w13, 7f
	cmp	w13, #92
	b.ne	13f
	mov	x14, #0			// a run of backslashes: x14 counts it
10:	add	x14, x14, #1
	add	x9, x9, #1
	ldrb	w13, [x9]
	cmp	w13, #92
	b.eq	10b
	mov	w16, #92
	cmp	w13, #'"'
	b.eq	11f
12:	strb	w16, [x10], #1		// not before a quote: as they are
	subs	x14, x14, #1
	b.ne	12b
	b	4b
11:	lsr	x15, x14, #1		// before a quote: half of them
	cbz	x15, 15f
14:	strb	w16, [x10], #1
	subs	x15, x15, #1
	b.ne	14b
15:	tbz	x14, #0, 4b		// an even run: the quote is a quote
	strb	w13, [x10], #1		// an odd one: a quote character
	add	x9, x9, #1
	b	4b
13:	cmp	w13, #'"'
	b.ne	5f
	cbz	w12, 16f		// inside quotes "" is a quote character
	ldrb	w15, [x9, #1]
	cmp	w15, #'"'
	b.ne	16f
	strb	w15, [x10], #1
	add	x9, x9, #2
	b	4b
16:	eor	w12, w12, #1
	add	x9, x9, #1
	b	4b
5:	cbnz	w12, 6f
	cmp	w13, #' '
	b.eq	7f
	cmp	w13, #9
	b.eq	7f
6:	strb	w13, [x10], #1
	add	x9, x9, #1
	b	4b
7:	strb	wzr, [x10], #1		// may overwrite the blank just read
	cbz	w13, 8f
	add	x9, x9, #1
	b	1b
8:	str	xzr, [x22, x11, lsl #3]
	adrp	x10, zrk_argc
	str	x11, [x10, :lo12:zrk_argc]
	adrp	x10, zrk_argv
	str	x22, [x10, :lo12:zrk_argv]
	add	x12, x22, x11, lsl #3	// no environment strings: an empty list
	adrp	x10, zrk_envp
	str	x12, [x10, :lo12:zrk_envp]
9:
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

	zrk_startvars
