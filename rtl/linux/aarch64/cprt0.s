// Start-up object of a program linked with the C library (a unit of it
// names the library, as cmem and dynlibs do): the C library's start routine
// initialises the library, runs the program's .init code and calls
// zrk_c_main, which keeps the arguments where the system unit reads them
// and runs the main routine.  The main routine ends the program itself.
//
// Variables, as in prt0: zrk_initialstackptr (sp as the kernel left it),
// zrk_argc, zrk_argv, zrk_envp, all 8 bytes wide.

	.include "objfmt.inc"
	zrk_objstart
	.text
	.globl	_start
	.type	_start, %function
	.p2align 2
_start:
	.cfi_startproc
	.cfi_undefined x30
	mov	x29, #0
	mov	x30, #0
	zrk_keepsp
	// __libc_start_main(main, argc, argv, init, fini, rtld_fini, stack_end)
	mov	x5, x0
	ldr	x1, [x9]
	add	x2, x9, #8
	mov	x3, #0
	mov	x4, #0
	mov	x6, x9
	adrp	x0, zrk_c_main
	add	x0, x0, :lo12:zrk_c_main
	bl	__libc_start_main
	brk	#1000
	.cfi_endproc
	.size	_start, .-_start

// int zrk_c_main(int argc, char **argv, char **envp)
	.type	zrk_c_main, %function
	.p2align 2
zrk_c_main:
	.cfi_startproc
	sxtw	x0, w0
	zrk_keepargs x0, x1, x2
	b	PASCALMAIN
	.cfi_endproc
	.size	zrk_c_main, .-zrk_c_main

// The end of the program: its .fini code, when the C library's start-up
// files (crti, crtn) gave it a _fini; the C library's exit, which would
// run it, is not called.
	.weak	_fini
	.globl	zrk_run_fini
	.type	zrk_run_fini, %function
	.p2align 2
zrk_run_fini:
	adrp	x9, :got:_fini
	ldr	x9, [x9, :got_lo12:_fini]
	cbz	x9, 1f
	br	x9
1:	ret
	.size	zrk_run_fini, .-zrk_run_fini

	zrk_startvars

	zrk_objend
