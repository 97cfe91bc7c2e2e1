/* Be the console of a running viewer: connect, load a model, highlight, leave. */
#include <stdio.h>
#include <windows.h>
#include "qorviWrapper.h"

static int ready = 0;
static int on_ready(qk_state* s, long hwnd) { (void)s; (void)hwnd; ready = 1; return 0; }

/* Callbacks run while this thread retrieves window messages: serve them for ms. */
static void pump(DWORD ms)
{
    MSG msg;
    for (DWORD end = GetTickCount() + ms; (LONG)(end - GetTickCount()) > 0;
         MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT))
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

int main(void)
{
    static const int orange[3] = {255, 128, 0};
    const char* ids[2] = {"E-1001", "E-1002"};
    qk_state* s = qk_state_new("ZelkConsole", "ZelkViewer");
    qk_console_onnotifyready(s, on_ready);
    qk_conn_setretrycount(s, 10);                    /* the viewer may still be starting */
    if (qk_conn_connect(s) != 0) { puts("no viewer answered"); return 1; }
    int loaded = qk_viewer_loadmodel(s, "C:\\models\\pump-housing.pvx", NULL, 0);
    for (int i = 0; i < 200 && !ready; i++) pump(50);  /* the viewer says it is ready */
    int highlighted = qk_viewer_hlelems(s, orange, ids, 2, 1, 1, NULL);
    printf("load %d, ready %d, highlight %d\n", loaded, ready, highlighted);
    qk_viewer_terminate(s);
    qk_state_delete(s);
    return loaded != 0 || !ready || highlighted != 0;
}
