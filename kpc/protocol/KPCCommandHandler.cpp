/*
 * Root of the handler chain. It reads "$Command" and, for the four common commands, reads their
 * keys through the vocabulary and calls the operation on this object, returning its code. Derived
 * handlers test their own names first and call this last, so an unknown name ends here.
 */
#include "KPCCommandHandler.h"

#include "KPCCommonVocabulary.h"
#include "KPCProcessorKeys.h"

using namespace kpcwire;
namespace Cm = kpcwire::CommonVocabulary;

KPCCommandHandler::~KPCCommandHandler() = default;

// The default accepts every peer that asks to connect; a derived handler overrides this to refuse.
bool KPCCommandHandler::CanAcceptConnect()
{
    return true;
}

int KPCCommandHandler::UnpackClearDocument(KPCCommandInterface& target)
{
    return target.ClearDocument();
}

int KPCCommandHandler::UnpackSetWindowVisibility(KPCCommandInterface& target, const DataPack& request)
{
    bool visible = Read(request, Cm::SetWindowVisibility::visible);
    return target.SetWindowVisibility(visible);
}

int KPCCommandHandler::UnpackTerminate(KPCCommandInterface& target)
{
    return target.Terminate();
}

int KPCCommandHandler::UnpackSetNotificationMessage(KPCCommandInterface& target, const DataPack& request)
{
    std::wstring message = Read(request, Cm::SetNotificationMessage::message);
    return target.SetNotificationMessage(message);
}

int KPCCommandHandler::HandleCommand(const DataPack& request, DataPack& /*reply*/)
{
    // Required throws when "$Command" is missing, before any operation is called.
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    KPCCommandInterface& self = *this;
    if (name == Cm::ClearDocument::name)
        return UnpackClearDocument(self);
    if (name == Cm::SetWindowVisibility::name)
        return UnpackSetWindowVisibility(self, request);
    if (name == Cm::Terminate::name)
        return UnpackTerminate(self);
    if (name == Cm::SetNotificationMessage::name)
        return UnpackSetNotificationMessage(self, request);
    // The reply is never written here, so an unknown name answers 0 with an empty reply.
    return KPC_NO_ERROR;
}
