// Start-up object of Darwin and iOS programs and libraries, linked through
// the start-up unit sysinit.
//
// A program starts in the system's way: dyld calls _main (LC_MAIN), the
// compiler's main stub, which passes argc, argv and envp on to
// _ZRK_SYSTEMMAIN.  A library is initialised by dyld through its
// initialiser list: the compiler's "sysinitcallthrough" stub calls
// _ZRK_LIBMAIN without arguments, which asks libSystem for the program's
// (_NSGetArgc, _NSGetArgv, _NSGetEnviron).  Both keep the arguments and the
// stack pointer where the system unit reads them and run the module's main
// routine, _PASCALMAIN.
//
// The start-up variables are private to the image, so that a library keeps
// its own:
//   zrk_initialstackptr  sp when the program or library starts
//   zrk_argc, zrk_argv, zrk_envp

	.text
	.globl	_ZRK_SYSTEMMAIN
	.p2align 2
_ZRK_SYSTEMMAIN:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	bl	keep_arguments
	bl	_PASCALMAIN
	ldp	x29, x30, [sp], #16
	ret

	.globl	_ZRK_LIBMAIN
	.p2align 2
_ZRK_LIBMAIN:
	stp	x29, x30, [sp, #-32]!
	mov	x29, sp
	stp	x19, x20, [sp, #16]
	bl	__NSGetArgc
	ldr	w19, [x0]
	bl	__NSGetArgv
	ldr	x20, [x0]
	bl	__NSGetEnviron
	ldr	x2, [x0]
	mov	w0, w19
	mov	x1, x20
	bl	keep_arguments
	ldp	x19, x20, [sp, #16]
	bl	_PASCALMAIN
	ldp	x29, x30, [sp], #32
	ret

	// x0..x2: argc, argv, envp; the caller's frame pointer is the stack
	// at its entry.
	.p2align 2
keep_arguments:
	sxtw	x0, w0
	adrp	x10, zrk_argc@PAGE
	str	x0, [x10, zrk_argc@PAGEOFF]
	adrp	x10, zrk_argv@PAGE
	str	x1, [x10, zrk_argv@PAGEOFF]
	adrp	x10, zrk_envp@PAGE
	str	x2, [x10, zrk_envp@PAGEOFF]
	adrp	x10, zrk_initialstackptr@PAGE
	str	x29, [x10, zrk_initialstackptr@PAGEOFF]
	ret

	.globl	zrk_initialstackptr
	.private_extern zrk_initialstackptr
	.zerofill __DATA,__bss,zrk_initialstackptr,8,3
	.globl	zrk_argc
	.private_extern zrk_argc
	.zerofill __DATA,__bss,zrk_argc,8,3
	.globl	zrk_argv
	.private_extern zrk_argv
	.zerofill __DATA,__bss,zrk_argv,8,3
	.globl	zrk_envp
	.private_extern zrk_envp
	.zerofill __DATA,__bss,zrk_envp,8,3

	.subsections_via_symbols
