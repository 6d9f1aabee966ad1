/* Gives one object undefined, initialized, selectany, static, uninitialized and specially
   sectioned symbols. */
extern int ext;
extern void extf(void);
int glob = 5;
__declspec(selectany) int sel = 3;
static int stat_var;
int comm_var;
const char *msg = "hello";
int f(void) { extf(); return ext + glob + stat_var + sel; }
__attribute__((section(".zrk.longsectionname"))) int lng = 1;
