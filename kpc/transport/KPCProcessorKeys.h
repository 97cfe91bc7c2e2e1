#pragma once
// The "$" keys of the processors: the envelope of every command, reply and pipe
// message, as both transports and the vocabularies' base classes read them.
namespace kpc {

inline constexpr const wchar_t* kKeyCommand = L"$Command";
inline constexpr const wchar_t* kKeyHandlerReturnCode = L"$HandlerReturnCode";
inline constexpr const wchar_t* kKeyProcessorReturnCode = L"$ProcessorReturnCode";
inline constexpr const wchar_t* kKeyCallbackFuncPtr = L"$CallbackFuncPtr";
inline constexpr const wchar_t* kKeyUserDataPtr = L"$UserDataPtr";
inline constexpr const wchar_t* kKeyMessageType = L"$MessageType";
// Discovery and the pipe handshake.
inline constexpr const wchar_t* kKeySenderAppId = L"$SenderAppId";
inline constexpr const wchar_t* kKeyTargetAppId = L"$TargetAppId";
inline constexpr const wchar_t* kKeySenderInstanceId = L"$SenderInstanceId";
inline constexpr const wchar_t* kKeyMethodVersion = L"$MethodVersion";
inline constexpr const wchar_t* kKeyConnectionStatus = L"$ConnectionStatus";

// Values of "$MessageType" on the pipes.
inline constexpr const wchar_t* kTypeSendCommandSync = L"SendCommandSync";
inline constexpr const wchar_t* kTypeSendCommandAsync = L"SendCommandAsync";
inline constexpr const wchar_t* kTypeSendCommandAsyncLcfs = L"SendCommandAsyncLcfs";
inline constexpr const wchar_t* kTypeNotifyAsyncResult = L"NotifyAsyncResult";
inline constexpr const wchar_t* kTypeDisconnect = L"Disconnect";

} // namespace kpc
