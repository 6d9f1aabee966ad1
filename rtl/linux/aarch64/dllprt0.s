// Start-up object of a shared library that does not use the C library.
//
// The dynamic loader calls ZRK_SHARED_LIB_START (the library's -init
// routine) with the program's argc, argv and envp in x0 to x2 before the
// program starts.  It keeps them where the library's system unit reads
// them and runs the library's main routine (PASCALMAIN), which initialises
// the library's units and runs its main block; ZRK_LIB_EXIT, the -fini
// routine, comes from the system unit.
//
// The library has start-up variables of its own, as prt0 gives a program,
// hidden so that they stay the library's:
//   zrk_initialstackptr  sp when the library is initialised
//   zrk_argc, zrk_argv, zrk_envp

	.cfi_sections .debug_frame
	.text
	.globl	ZRK_SHARED_LIB_START
	.hidden	ZRK_SHARED_LIB_START
	.type	ZRK_SHARED_LIB_START, %function
	.p2align 2
ZRK_SHARED_LIB_START:
	.cfi_startproc
	stp	x29, x30, [sp, #-16]!
	.cfi_def_cfa_offset 16
	.cfi_offset 29, -16
	.cfi_offset 30, -8
	mov	x29, sp
	.cfi_def_cfa_register 29
	adrp	x10, zrk_argc
	str	x0, [x10, :lo12:zrk_argc]
	adrp	x10, zrk_argv
	str	x1, [x10, :lo12:zrk_argv]
	adrp	x10, zrk_envp
	str	x2, [x10, :lo12:zrk_envp]
	mov	x9, sp
	adrp	x10, zrk_initialstackptr
	str	x9, [x10, :lo12:zrk_initialstackptr]
	bl	PASCALMAIN
	ldp	x29, x30, [sp], #16
	.cfi_def_cfa 31, 0
	.cfi_restore 29
	.cfi_restore 30
	ret
	.cfi_endproc
	.size	ZRK_SHARED_LIB_START, .-ZRK_SHARED_LIB_START

	.bss
	.p2align 3
	.globl	zrk_initialstackptr
	.hidden	zrk_initialstackptr
	.type	zrk_initialstackptr, %object
	.size	zrk_initialstackptr, 8
zrk_initialstackptr:
	.zero	8
	.globl	zrk_argc
	.hidden	zrk_argc
	.type	zrk_argc, %object
	.size	zrk_argc, 8
zrk_argc:
	.zero	8
	.globl	zrk_argv
	.hidden	zrk_argv
	.type	zrk_argv, %object
	.size	zrk_argv, 8
zrk_argv:
	.zero	8
	.globl	zrk_envp
	.hidden	zrk_envp
	.type	zrk_envp, %object
	.size	zrk_envp, 8
zrk_envp:
	.zero	8

	.section .note.GNU-stack,"",%progbits
