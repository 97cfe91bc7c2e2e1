/* Compiled as C: the public header must stand on its own in a C program. */
#include "qorviWrapper.h"

static int on_loaded(qk_state* state, int* loaded)
{
    (void)state;
    *loaded = 1;
    return 0;
}

int qk_c_header_check(void)
{
    qk_console_ismodelloaded_callback cb = on_loaded;
    return cb != 0 && qk_info_getinterfacever() == 2;
}
