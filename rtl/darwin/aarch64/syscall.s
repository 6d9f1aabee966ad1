// The run-time library's system calls on Darwin and iOS, over libSystem.
//
// The routines keep the contract of the Linux ones, so that the system unit
// is the same on every target: the arguments in x0..x5 as the Linux kernel
// takes them (Linux flag values and AT_FDCWD), and the result in x0, a
// negative error number on failure.  Each calls the libSystem routine and,
// when that returns -1, reads errno through ___error.  The error numbers
// the system unit tests (ENOENT, EACCES, EEXIST, ...) are the same numbers
// on both systems.
//
//   zrk_sys_read(fd, buf, count)
//   zrk_sys_write(fd, buf, count)
//   zrk_sys_openat(dirfd, path, flags, mode)
//   zrk_sys_close(fd)
//   zrk_sys_mmap(addr, length, prot, flags, fd, offset)
//   zrk_sys_munmap(addr, length)
//   zrk_sys_lseek(fd, offset, whence)
//   zrk_sys_ftruncate(fd, length)
//   zrk_sys_unlinkat(dirfd, path, flags)
//   zrk_sys_renameat(olddirfd, oldpath, newdirfd, newpath)
//   zrk_sys_getpid()
//   zrk_sys_sigaltstack(ss, old_ss)
//   zrk_sys_rt_sigaction(signum, act, oldact, sigsetsize)
//   zrk_sys_exit_group(status)      never returns
//
// The signal calls take Darwin's own records (the system unit declares
// them for Darwin); sigaction's mask size is not needed, and libSystem
// puts its own return trampoline around the handler.

	.text

	// The common tail: x0 holds the libSystem result (sign-extended from
	// 32 bits first when the routine returns an int).
	.macro	finish is_int
	.if	\is_int
	sxtw	x0, w0
	.endif
	cmn	x0, #1
	b.ne	1f
	bl	___error
	ldrsw	x0, [x0]
	neg	x0, x0
1:
	ldp	x29, x30, [sp], #16
	ret
	.endm

	.macro	stub name, target, is_int
	.globl	\name
	.p2align 2
\name:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	bl	\target
	finish	\is_int
	.endm

	// Linux AT_FDCWD (-100) in x\reg becomes Darwin's (-2).
	.macro	fix_dirfd reg
	cmn	x\reg, #100
	mov	x9, #-2
	csel	x\reg, x9, x\reg, eq
	.endm

	stub	zrk_sys_read, _read, 0
	stub	zrk_sys_write, _write, 0
	stub	zrk_sys_close, _close, 1
	stub	zrk_sys_munmap, _munmap, 1
	stub	zrk_sys_lseek, _lseek, 0
	stub	zrk_sys_ftruncate, _ftruncate, 1
	stub	zrk_sys_getpid, _getpid, 1

	// The Linux open flags the system unit uses, turned into Darwin's:
	// create 0x40 -> 0x200, exclusive 0x80 -> 0x800, truncate 0x200 ->
	// 0x400, append 0x400 -> 0x8; the access mode (bits 0..1) is the same.
	// Darwin has no anonymous temporary file (Linux O_TMPFILE, bit
	// 0x400000): EINVAL, and the system unit makes a named one.  openat
	// is variadic on Darwin: the mode goes on the stack.
	.globl	zrk_sys_openat
	.p2align 2
zrk_sys_openat:
	tst	x2, #0x400000
	b.eq	2f
	mov	x0, #-22
	ret
2:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	sub	sp, sp, #16
	str	x3, [sp]
	and	x10, x2, #3
	tst	x2, #0x40
	mov	x11, #0x200
	csel	x11, x11, xzr, ne
	orr	x10, x10, x11
	tst	x2, #0x80
	mov	x11, #0x800
	csel	x11, x11, xzr, ne
	orr	x10, x10, x11
	tst	x2, #0x200
	mov	x11, #0x400
	csel	x11, x11, xzr, ne
	orr	x10, x10, x11
	tst	x2, #0x400
	mov	x11, #0x8
	csel	x11, x11, xzr, ne
	orr	x10, x10, x11
	fix_dirfd 0
	mov	x2, x10
	bl	_openat
	add	sp, sp, #16
	finish	1

	// MAP_ANONYMOUS is 0x20 on Linux and 0x1000 on Darwin; MAP_PRIVATE
	// and MAP_SHARED are the same.  Failure is MAP_FAILED, (void *)-1.
	.globl	zrk_sys_mmap
	.p2align 2
zrk_sys_mmap:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	tst	x3, #0x20
	bic	x3, x3, #0x20
	mov	x9, #0x1000
	orr	x9, x3, x9
	csel	x3, x9, x3, ne
	bl	_mmap
	finish	0

	// AT_REMOVEDIR is 0x200 on Linux and 0x80 on Darwin.
	.globl	zrk_sys_unlinkat
	.p2align 2
zrk_sys_unlinkat:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	fix_dirfd 0
	tst	x2, #0x200
	mov	x9, #0x80
	csel	x2, x9, xzr, ne
	bl	_unlinkat
	finish	1

	.globl	zrk_sys_renameat
	.p2align 2
zrk_sys_renameat:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	fix_dirfd 0
	fix_dirfd 2
	bl	_renameat
	finish	1

	stub	zrk_sys_sigaltstack, _sigaltstack, 1
	stub	zrk_sys_rt_sigaction, _sigaction, 1

	// exit runs the C library's exit handlers and flushes its streams.
	.globl	zrk_sys_exit_group
	.p2align 2
zrk_sys_exit_group:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	bl	_exit
	brk	#1

	.subsections_via_symbols
