#pragma once
// Receiving base of every vocabulary: dispatches a command on "$Command".
#include "KPCCommandInterface.h"

class DataPack;

class KPCCommandHandler : public virtual KPCCommandInterface
{
public:
    virtual ~KPCCommandHandler();
    // Asked before a peer's request to connect is answered.
    virtual bool CanAcceptConnect();
    // Unpacks the request, calls the operation and returns its result code;
    // a name no handler of the chain knows answers 0 with an empty reply.
    // Missing keys throw kpc::KPCException code 2, wrong kinds code 0.
    virtual int HandleCommand(const DataPack& request, DataPack& reply);

    // One unpack routine per common command.
    static int UnpackClearDocument(KPCCommandInterface& target);
    static int UnpackSetWindowVisibility(KPCCommandInterface& target, const DataPack& request);
    static int UnpackTerminate(KPCCommandInterface& target);
    static int UnpackSetNotificationMessage(KPCCommandInterface& target, const DataPack& request);
};
