#pragma once
// Console side: unpacks the console commands and calls the console's operations.
#include "KPCCommandHandler.h"
#include "KPCZelkConsoleCommandInterface.h"

class KPCZelkConsoleCommandHandler : public KPCCommandHandler, public virtual KPCZelkConsoleCommandInterface
{
public:
    int HandleCommand(const DataPack& request, DataPack& reply) override;
};
