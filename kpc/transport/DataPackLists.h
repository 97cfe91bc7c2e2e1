#pragma once
// Reading a list value into a list that may already hold storage: its entries
// are overwritten in place and the list is cut to the value's length, so a list
// kept from one command to the next allocates nothing when the next is no
// longer. Each reads what the getter of the same list reads, with the same
// checks (kpc::KPCException code 0 for another kind); after an exception the
// list is left partly read.
#include "DataPack.h"

void ReadListInto(const DataPackValue& v, std::vector<int32_t>& out);
void ReadListInto(const DataPackValue& v, std::vector<std::wstring>& out);
void ReadListInto(const DataPackValue& v, std::vector<DataPackVector3>& out);
void ReadListInto(const DataPackValue& v, std::vector<std::vector<int32_t>>& out);
void ReadListInto(const DataPackValue& v, std::vector<std::vector<DataPackVector3>>& out);
