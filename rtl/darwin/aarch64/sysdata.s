// What the system unit reaches that Pascal cannot name, on Darwin and iOS:
// the same routines as on Linux (see the comments there), written for the
// Mach-O assembler.  A Darwin image has no ELF dynamic section:
// zrk_get_dynamic gives nil.  The start-up variables zrk_argc, zrk_argv,
// zrk_envp and zrk_initialstackptr come from the start-up unit's object.

	.text
	.globl	zrk_initfinal_table
	.p2align 2
zrk_initfinal_table:
	adrp	x0, INITFINAL@PAGE
	add	x0, x0, INITFINAL@PAGEOFF
	ret

	.globl	zrk_get_argc
	.p2align 2
zrk_get_argc:
	adrp	x0, zrk_argc@PAGE
	ldr	x0, [x0, zrk_argc@PAGEOFF]
	ret

	.globl	zrk_get_argv
	.p2align 2
zrk_get_argv:
	adrp	x0, zrk_argv@PAGE
	ldr	x0, [x0, zrk_argv@PAGEOFF]
	ret

	// A tail call: the routine returns straight to zrk_call_code's caller.
	.globl	zrk_call_code
	.p2align 2
zrk_call_code:
	br	x0

	.globl	zrk_get_fpsr
	.p2align 2
zrk_get_fpsr:
	mrs	x0, fpsr
	ret

	.globl	zrk_set_fpsr
	.p2align 2
zrk_set_fpsr:
	msr	fpsr, x0
	ret

	.globl	zrk_return_address
	.p2align 2
zrk_return_address:
	ldr	x0, [x29, #8]
	ret

	.globl	zrk_get_envp
	.p2align 2
zrk_get_envp:
	adrp	x0, zrk_envp@PAGE
	ldr	x0, [x0, zrk_envp@PAGEOFF]
	ret

	.globl	zrk_get_dynamic
	.p2align 2
zrk_get_dynamic:
	mov	x0, #0
	ret

	.globl	zrk_stack_used
	.p2align 2
zrk_stack_used:
	adrp	x0, zrk_initialstackptr@PAGE
	ldr	x0, [x0, zrk_initialstackptr@PAGEOFF]
	mov	x9, sp
	sub	x0, x0, x9
	ret

	.zerofill __DATA,__bss,ZRK_THREADVAR_RELOCATE,8,3
	.globl	ZRK_THREADVAR_RELOCATE

	.subsections_via_symbols
