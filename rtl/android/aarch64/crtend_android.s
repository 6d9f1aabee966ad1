// Stand-in for the NDK's end object (our own): it adds nothing; with a
// real NDK its own object takes this place.

	.section .note.GNU-stack,"",%progbits
