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
9:	mov	w0, #1			// TRUE
	ldp	x29, x30, [sp], #16
	ret

	.section .rdata,"dr"
zrk_dll_noname:
	.byte	0

	.bss
	.p2align 3
	.globl	zrk_initialstackptr
zrk_initialstackptr:
	.zero	8
	.globl	zrk_argc
zrk_argc:
	.zero	8
	.globl	zrk_argv
zrk_argv:
	.zero	8
	.globl	zrk_envp
zrk_envp:
	.zero	8
// argv: the name's pointer, then the nil that ends argv and is envp
zrk_dll_args:
	.zero	16
zrk_dll_initialized:
	.zero	1
