// The system layer of the run-time library on Windows on Arm: the routines
// the system unit calls on every target (zrk_sys_read, zrk_sys_write, ...),
// built over kernel32.  They keep the Linux forms the units were written
// for: file descriptors 0, 1 and 2 are the standard handles, any other
// descriptor is a kernel32 handle; a failure returns a negative error
// number (2 no such file, 13 access denied, 17 file exists, 5 anything
// else); paths are UTF-8 and go to the wide-character calls.  The kernel32
// routines are called by the assembler names of their imports, which the
// system unit declares ("_$dll$kernel32$" and the routine's name).
//
//   zrk_sys_read(fd, buf, count)        ReadFile (a broken pipe reads as end of file)
//   zrk_sys_write(fd, buf, count)       WriteFile
//   zrk_sys_openat(dirfd, path, flags, mode)   CreateFileW (dirfd is ignored)
//   zrk_sys_close(fd)                   CloseHandle
//   zrk_sys_mmap(addr, length, ...)     VirtualAlloc, committed read-write
//   zrk_sys_munmap(addr, length)        VirtualFree
//   zrk_sys_brk(addr)                   no break: returns 0
//   zrk_sys_lseek(fd, offset, whence)   SetFilePointerEx
//   zrk_sys_ftruncate(fd, length)       SetFilePointerEx and SetEndOfFile
//   zrk_sys_unlinkat(dirfd, path, flags)       DeleteFileW
//   zrk_sys_renameat(olddirfd, oldpath, newdirfd, newpath)   MoveFileExW
//   zrk_sys_getpid()                    GetCurrentProcessId
//   zrk_sys_exit_group(status)          ExitProcess, never returns
//
// A routine that calls keeps x29 and x30 at the bottom of its frame and the
// caller's registers it uses above them (win_enter, win_leave); the global
// routines start with zrk_proc of objfmt.inc.

	.include "objfmt.inc"

// The caller's registers r1 and r2 (when named) at sp+16, stored or
// loaded: op2 moves the pair, op1 the one.
	.macro	win_saved op2, op1, r1, r2
	.ifnb	\r2
	\op2	\r1, \r2, [sp, #16]
	.else
	.ifnb	\r1
	\op1	\r1, [sp, #16]
	.endif
	.endif
	.endm

// Makes a frame of size bytes: x29 and x30 at sp, then r1 and r2.
	.macro	win_enter size, r1, r2
	stp	x29, x30, [sp, #-\size]!
	mov	x29, sp
	win_saved stp, str, \r1, \r2
	.endm

// Takes down the frame win_enter made with the same arguments and returns.
	.macro	win_leave size, r1, r2
	win_saved ldp, ldr, \r1, \r2
	ldp	x29, x30, [sp], #\size
	ret
	.endm

// A routine of nothing to do: returns 0.
	.macro	win_nothing name
	zrk_proc \name
	mov	x0, #0
	ret
	.endm

	.text

// x0 := the handle of descriptor x0 (GetStdHandle for 0, 1 and 2).
// Keeps x19..x28; called with a frame.
	.p2align 2
win_handle:
	cmp	x0, #2
	b.hi	1f
	mov	x9, #-10
	sub	x0, x9, x0
	b	_$dll$kernel32$GetStdHandle
1:	ret

// x0 := the negative error number of GetLastError.
	.p2align 2
win_error:
	win_enter 16
	bl	_$dll$kernel32$GetLastError
	mov	x9, x0
	mov	x0, #-2
	cmp	x9, #2			// ERROR_FILE_NOT_FOUND
	b.eq	1f
	cmp	x9, #3			// ERROR_PATH_NOT_FOUND
	b.eq	1f
	mov	x0, #-13
	cmp	x9, #5			// ERROR_ACCESS_DENIED
	b.eq	1f
	mov	x0, #-17
	cmp	x9, #80			// ERROR_FILE_EXISTS
	b.eq	1f
	cmp	x9, #183		// ERROR_ALREADY_EXISTS
	b.eq	1f
	mov	x0, #-5
1:	win_leave 16

// x0 := the UTF-16 form of the UTF-8 path in x0, in the buffer at x1
// (1024 wide characters); 0 when it does not fit.
	.p2align 2
win_widepath:
	win_enter 16
	mov	x2, x0			// lpMultiByteStr
	mov	x4, x1			// lpWideCharStr
	mov	w0, #65001		// CP_UTF8
	mov	w1, #0
	mov	w3, #-1			// zero-terminated
	mov	w5, #1024
	stp	x4, xzr, [sp, #-16]!
	bl	_$dll$kernel32$MultiByteToWideChar
	ldp	x4, xzr, [sp], #16
	cmp	w0, #0
	csel	x0, x4, xzr, ne
	win_leave 16

	zrk_proc zrk_sys_read
	win_enter 48, x19, x20
	str	xzr, [sp, #32]		// bytes read
	mov	x19, x1
	mov	x20, x2
	bl	win_handle
	mov	x1, x19
	mov	w2, w20
	add	x3, sp, #32
	mov	x4, #0
	bl	_$dll$kernel32$ReadFile
	cbnz	w0, 1f
	bl	_$dll$kernel32$GetLastError
	cmp	x0, #109		// ERROR_BROKEN_PIPE: the writer is gone
	b.eq	1f
	bl	win_error
	b	2f
1:	ldr	w0, [sp, #32]
2:	win_leave 48, x19, x20

	zrk_proc zrk_sys_write
	win_enter 48, x19, x20
	str	xzr, [sp, #32]		// bytes written
	mov	x19, x1
	mov	x20, x2
	bl	win_handle
	mov	x1, x19
	mov	w2, w20
	add	x3, sp, #32
	mov	x4, #0
	bl	_$dll$kernel32$WriteFile
	cbnz	w0, 1f
	bl	win_error
	b	2f
1:	ldr	w0, [sp, #32]
2:	win_leave 48, x19, x20

// The Linux open flags: access in bits 0-1, 0x40 create, 0x80 exclusive,
// 0x200 truncate, 0x400 append; 0x410000 an unnamed temporary file (the
// path is ignored): a new file of the temporary folder that the system
// deletes when it is closed, or when the program ends.
	zrk_proc zrk_sys_openat
	win_enter 32, x19, x20
	mov	x9, #0x410000
	and	x10, x2, x9
	cmp	x10, x9
	b.ne	1f
	sub	sp, sp, #2048
	mov	w0, #512
	mov	x1, sp
	bl	_$dll$kernel32$GetTempPathW
	cbz	w0, 5f
	mov	x0, sp
	adr	x1, win_tmpprefix
	mov	w2, #0			// a unique name, the file made
	add	x3, sp, #1024
	bl	_$dll$kernel32$GetTempFileNameW
	cbz	w0, 5f
	add	x0, sp, #1024
	mov	w1, #0xC0000000		// GENERIC_READ | GENERIC_WRITE
	mov	w2, #7			// FILE_SHARE_READ | WRITE | DELETE
	mov	x3, #0
	mov	w4, #2			// CREATE_ALWAYS
	mov	w5, #0x0100		// FILE_ATTRIBUTE_TEMPORARY
	movk	w5, #0x0400, lsl #16	// FILE_FLAG_DELETE_ON_CLOSE
	mov	x6, #0
	bl	_$dll$kernel32$CreateFileW
	cmn	x0, #1			// INVALID_HANDLE_VALUE
	b.ne	8f
5:	bl	win_error
	b	8f
1:	mov	x19, x2			// flags
	sub	sp, sp, #2048
	mov	x0, x1
	mov	x1, sp
	bl	win_widepath
	cbnz	x0, 2f
	mov	x0, #-36		// name too long
	b	8f
2:	// access
	and	x9, x19, #3
	mov	w1, #0x80000000		// GENERIC_READ
	cmp	x9, #1
	mov	w10, #0x40000000	// GENERIC_WRITE
	csel	w1, w10, w1, eq
	cmp	x9, #2
	mov	w10, #0xC0000000
	csel	w1, w10, w1, eq
	// disposition
	mov	w4, #3			// OPEN_EXISTING
	tst	x19, #0x200
	mov	w10, #5			// TRUNCATE_EXISTING
	csel	w4, w10, w4, ne
	tst	x19, #0x40
	b.eq	3f
	mov	w4, #4			// OPEN_ALWAYS
	tst	x19, #0x200
	mov	w10, #2			// CREATE_ALWAYS
	csel	w4, w10, w4, ne
	tst	x19, #0x80
	mov	w10, #1			// CREATE_NEW
	csel	w4, w10, w4, ne
3:	mov	w2, #3			// FILE_SHARE_READ | FILE_SHARE_WRITE
	mov	x3, #0
	mov	w5, #0x80		// FILE_ATTRIBUTE_NORMAL
	mov	x6, #0
	bl	_$dll$kernel32$CreateFileW
	cmn	x0, #1			// INVALID_HANDLE_VALUE
	b.ne	4f
	bl	win_error
	b	8f
4:	tst	x19, #0x400		// append: start at the end
	b.eq	8f
	mov	x20, x0
	mov	x1, #0
	mov	x2, #0
	mov	w3, #2			// FILE_END
	bl	_$dll$kernel32$SetFilePointerEx
	mov	x0, x20
8:	add	sp, sp, #2048
9:	win_leave 32, x19, x20

// The start of the names of unnamed temporary files, UTF-16.
	.p2align 2
win_tmpprefix:
	.hword	'z', 'r', 'k', 0

	zrk_proc zrk_sys_close
	win_enter 16
	bl	win_handle
	bl	_$dll$kernel32$CloseHandle
	cmp	w0, #0
	mov	x0, #-9			// a bad descriptor
	csel	x0, xzr, x0, ne
	win_leave 16

	zrk_proc zrk_sys_mmap
	win_enter 16
	mov	x0, #0
	mov	w2, #0x3000		// MEM_COMMIT | MEM_RESERVE
	mov	w3, #4			// PAGE_READWRITE
	bl	_$dll$kernel32$VirtualAlloc
	cmp	x0, #0
	mov	x9, #-12		// out of memory
	csel	x0, x9, x0, eq
	win_leave 16

	zrk_proc zrk_sys_munmap
	win_enter 16
	mov	x1, #0
	mov	w2, #0x8000		// MEM_RELEASE
	bl	_$dll$kernel32$VirtualFree
	cmp	w0, #0
	mov	x0, #-22
	csel	x0, xzr, x0, ne
	win_leave 16

	win_nothing zrk_sys_brk

	zrk_proc zrk_sys_lseek
	win_enter 48, x19, x20
	mov	x19, x1
	mov	x20, x2
	bl	win_handle
	mov	x1, x19
	add	x2, sp, #32
	mov	w3, w20			// the same numbers as SEEK_SET, SEEK_CUR, SEEK_END
	bl	_$dll$kernel32$SetFilePointerEx
	cbnz	w0, 1f
	bl	win_error
	b	2f
1:	ldr	x0, [sp, #32]
2:	win_leave 48, x19, x20

	zrk_proc zrk_sys_ftruncate
	win_enter 32, x19, x20
	mov	x20, x1
	bl	win_handle
	mov	x19, x0
	mov	x1, x20
	mov	x2, #0
	mov	w3, #0			// FILE_BEGIN
	bl	_$dll$kernel32$SetFilePointerEx
	cbz	w0, 1f
	mov	x0, x19
	bl	_$dll$kernel32$SetEndOfFile
	cbz	w0, 1f
	mov	x0, #0
	b	2f
1:	bl	win_error
2:	win_leave 32, x19, x20

	zrk_proc zrk_sys_unlinkat
	win_enter 16
	sub	sp, sp, #2048
	mov	x0, x1
	mov	x1, sp
	bl	win_widepath
	cbz	x0, 1f
	bl	_$dll$kernel32$DeleteFileW
	cbnz	w0, 2f
1:	bl	win_error
	b	3f
2:	mov	x0, #0
3:	add	sp, sp, #2048
	win_leave 16

	zrk_proc zrk_sys_renameat
	win_enter 32, x19
	mov	x19, x3
	sub	sp, sp, #4096
	mov	x0, x1
	mov	x1, sp
	bl	win_widepath
	cbz	x0, 1f
	mov	x0, x19
	add	x1, sp, #2048
	bl	win_widepath
	cbz	x0, 1f
	mov	x0, sp
	add	x1, sp, #2048
	mov	w2, #1			// MOVEFILE_REPLACE_EXISTING
	bl	_$dll$kernel32$MoveFileExW
	cbnz	w0, 2f
1:	bl	win_error
	b	3f
2:	mov	x0, #0
3:	add	sp, sp, #4096
	win_leave 32, x19

	zrk_proc zrk_sys_getpid
	b	_$dll$kernel32$GetCurrentProcessId

	zrk_proc zrk_sys_exit_group
	win_enter 16
	bl	_$dll$kernel32$ExitProcess
	brk	#0xF000

// ZRK_LOCAL_UNWIND: a jump out of protected ranges to x0 in the calling
// routine runs the finally routines the jump leaves first.  The caller's
// call instruction (x30 - 4) and frame (x29) go to zrk_seh_local_unwind,
// which returns to the caller; the caller then jumps to x0's label.  No
// frame of its own, so no unwind data: to the unwinder it is a leaf.
	zrk_proc ZRK_LOCAL_UNWIND
	sub	x1, x30, #4
	mov	x2, x29
	b	zrk_seh_local_unwind
