// What the system unit reaches that Pascal cannot name: the tables the
// compiler lays out in every program, the start-up variables and calls
// through a code address.
//
//   zrk_initfinal_table: the address of INITFINAL, the units' table of
//     initializations and finalizations
//   zrk_get_argc: the number of arguments, the program's name included
//   zrk_get_argv: the address of the argument pointers
//   zrk_call_code(p): calls the routine without parameters at p
//   zrk_get_fpsr: the floating-point status register (its exception flags)
//   zrk_set_fpsr: sets it (clears the flags)
//   zrk_return_address: the return address of the calling routine, read
//     from the frame record its x29 points at (it must have a frame)
//   zrk_get_envp: the address of the environment pointers
//   zrk_get_dynamic: the address of the ELF dynamic section, nil in a
//     static program and in the other formats, which have none
//   zrk_stack_used: how many bytes of stack lie between the stack pointer
//     at the start and the current one
//   ZRK_THREADVAR_RELOCATE: the thread-variable relocation handler of a
//     thread manager (a TRelocateThreadVarHandler); nil while the program
//     has one thread, so that compiled code takes each thread variable's
//     own value

//
// One source for every object format (see objfmt.inc).  On Darwin and iOS
// the start-up variables zrk_argc, zrk_argv, zrk_envp and
// zrk_initialstackptr come from the start-up unit's object.

	.include "objfmt.inc"

	zrk_objstart
	.text
	zrk_proc zrk_initfinal_table
	zrk_adr	x0, INITFINAL
	ret
	zrk_endproc zrk_initfinal_table

	zrk_proc zrk_get_argc
	zrk_ldr	x0, zrk_argc
	ret
	zrk_endproc zrk_get_argc

	zrk_proc zrk_get_argv
	zrk_ldr	x0, zrk_argv
	ret
	zrk_endproc zrk_get_argv

	// A tail call: the routine returns straight to zrk_call_code's caller.
	zrk_proc zrk_call_code
	br	x0
	zrk_endproc zrk_call_code

	zrk_proc zrk_get_fpsr
	mrs	x0, fpsr
	ret
	zrk_endproc zrk_get_fpsr

	zrk_proc zrk_set_fpsr
	msr	fpsr, x0
	ret
	zrk_endproc zrk_set_fpsr

	zrk_proc zrk_return_address
	ldr	x0, [x29, #8]
	ret
	zrk_endproc zrk_return_address

	zrk_proc zrk_get_envp
	zrk_ldr	x0, zrk_envp
	ret
	zrk_endproc zrk_get_envp

	.ifdef	.LZRK_ELF
	// _DYNAMIC is there only when the program or library is linked
	// dynamically: weak, read through the GOT, nil otherwise.
	.weak	_DYNAMIC
	zrk_proc zrk_get_dynamic
	adrp	x0, :got:_DYNAMIC
	ldr	x0, [x0, :got_lo12:_DYNAMIC]
	ret
	zrk_endproc zrk_get_dynamic
	.else
	zrk_proc zrk_get_dynamic
	mov	x0, #0
	ret
	zrk_endproc zrk_get_dynamic
	.endif

	zrk_proc zrk_stack_used
	zrk_ldr	x0, zrk_initialstackptr
	mov	x9, sp
	sub	x0, x0, x9
	ret
	zrk_endproc zrk_stack_used

	zrk_bssvar ZRK_THREADVAR_RELOCATE, 8, 3

	zrk_objend
