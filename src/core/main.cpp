// Program entry of the zrk compiler.
#include "core/zrk.h"

int main(int argc, char** argv) { return zrk::zrk_main(argc, argv); }
