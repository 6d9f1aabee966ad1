// Non-local jumps for exception frames and non-local gotos.
//
// The jump buffer (the system unit's JMP_BUF, 168 bytes) holds x19..x30 at
// offsets 0..88, sp at 96 and d8..d15 at 104..160: the registers a routine
// must preserve, so a jump back lands with the state the saving call had.
//
//   zrk_setjmp(buf): saves the registers, returns 0
//   zrk_longjmp(buf, value): restores them and returns from the saving
//     zrk_setjmp call again, with value (1 when value is 0)
//
// One source for every object format (see objfmt.inc).

	.include "objfmt.inc"

	zrk_objstart
	.text
	zrk_proc zrk_setjmp
	stp	x19, x20, [x0, #0]
	stp	x21, x22, [x0, #16]
	stp	x23, x24, [x0, #32]
	stp	x25, x26, [x0, #48]
	stp	x27, x28, [x0, #64]
	stp	x29, x30, [x0, #80]
	mov	x9, sp
	str	x9, [x0, #96]
	stp	d8, d9, [x0, #104]
	stp	d10, d11, [x0, #120]
	stp	d12, d13, [x0, #136]
	stp	d14, d15, [x0, #152]
	mov	w0, #0
	ret
	zrk_endproc zrk_setjmp

	zrk_proc zrk_longjmp
	ldp	x19, x20, [x0, #0]
	ldp	x21, x22, [x0, #16]
	ldp	x23, x24, [x0, #32]
	ldp	x25, x26, [x0, #48]
	ldp	x27, x28, [x0, #64]
	ldp	x29, x30, [x0, #80]
	ldr	x9, [x0, #96]
	mov	sp, x9
	ldp	d8, d9, [x0, #104]
	ldp	d10, d11, [x0, #120]
	ldp	d12, d13, [x0, #136]
	ldp	d14, d15, [x0, #152]
	// setjmp must tell the jump from its first return.
	cmp	w1, #0
	csinc	w0, w1, wzr, ne
	ret
	zrk_endproc zrk_longjmp

	zrk_objend
