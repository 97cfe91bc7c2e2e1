#pragma once
// The hidden window of a command processor and the messages it routes.
#include <windows.h>

#include <cstdint>

// Registered once per process at module load; 0 when a registration failed.
extern const UINT g_uMsgFindTargetApp;        // "Tolvarn_Custom_Message_FindTargetApp"
extern const UINT g_uMsgFindTargetAppReply;   // "Tolvarn_Custom_Message_FindTargetApp_Reply"
extern const UINT g_uMsgConnect;              // "Tolvarn_Custom_Message_Connect"
extern const UINT g_uMsgDisconnect;           // "Tolvarn_Custom_Message_Disconnect"
extern const UINT g_uMsgCommand;              // "Tolvarn_Custom_Message_Command"
extern const UINT g_uMsgCommandAsync;         // "Tolvarn_Custom_Message_Command_Async"
extern const UINT g_uMsgCommandAsyncLcfs;     // "Tolvarn_Custom_Message_Command_AsyncLcfs"
extern const UINT g_uMsgNotifyAsyncResult;    // "Tolvarn_Custom_Message_Notify_Async_Result"

// Private message ranges below the registered ones.
constexpr UINT KPC_USER_MSG_FIRST = 1280;
constexpr UINT KPC_USER_MSG_LAST = 5119;
constexpr UINT KPC_COMMAND_MSG_FIRST = 5120;
constexpr UINT KPC_COMMAND_MSG_LAST = 9215;

// Receiver of a hidden window's messages. Never deleted through this interface.
struct IKPCWndMsgCallback
{
    virtual bool OnReceiveWndMsg_FindTargetApp(WPARAM wParam, LPARAM lParam) = 0;
    virtual bool OnReceiveWndMsg_FindTargetAppReply(WPARAM wParam, LPARAM lParam) = 0;
    virtual bool OnReceiveWndMsg_Connect(WPARAM wParam, LPARAM lParam) = 0;
    virtual bool OnReceiveWndMsg_Disconnect(WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT OnReceiveWndMsg_Command(WPARAM wParam, LPARAM lParam) = 0;
    virtual bool OnReceiveWndMsg_CommandAsync(WPARAM wParam, LPARAM lParam) = 0;
    virtual bool OnReceiveWndMsg_CommandAsyncLcfs(WPARAM wParam, LPARAM lParam) = 0;
    virtual void OnReceiveWndMsg_NotifyAsyncResult(WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT OnUserMsg(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual void OnUserMsg_CommandInternal(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// A hidden 1x1 top-level window (top-level so that broadcasts reach it) whose
// messages go to its callback on the thread that created it.
class KPCWnd
{
public:
    KPCWnd();
    virtual ~KPCWnd();
    KPCWnd(const KPCWnd&) = delete;
    KPCWnd& operator=(const KPCWnd&) = delete;

    bool Create(IKPCWndMsgCallback* callback);
    void Destroy();

    static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

    IKPCWndMsgCallback* m_pCallback;
    HWND m_hWnd;
};

// True when a KPCWnd handled the message (its result in *result).
bool DispatchWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
