#pragma once
// Checks that walk a vocabulary's key table against its proxy and handler.
#include "KPCVocabulary.h"
#include "ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ptest {

inline const CommandRow& NoRow()
{
    static const CommandRow none{};
    return none;
}

// The row of a command in a table, or an empty row when the table lacks it.
template <size_t N> const CommandRow& TableRow(const CommandRow (&table)[N], const std::string& command)
{
    for (const CommandRow& c : table)
        if (Narrow(c.name) == command)
            return c;
    return NoRow();
}

inline const KeyRow* FindKey(const KeyList& keys, const std::wstring& name)
{
    for (const KeyRow& k : keys)
        if (name == k.name)
            return &k;
    return nullptr;
}

// Same kind: the tags agree, and so do the first items' of two non-empty lists.
inline bool SameKind(const DataPackValue& a, const DataPackValue& b)
{
    if (a.tag != b.tag)
        return false;
    if (a.tag != DPK_ARRAY || a.array.count == 0 || b.array.count == 0)
        return true;
    return SameKind(a.array.data[0], b.array.data[0]);
}

// Every key of the pack is in the table with the table's kind, and every key
// the table requires is in the pack. "$" keys are the envelope's.
inline void ExpectKeysOfTable(const DataPack& pack, const KeyList& keys)
{
    for (const auto& kv : pack)
    {
        if (kv.first[0] == L'$')
            continue;
        SCOPED_TRACE(Narrow(kv.first));
        const KeyRow* k = FindKey(keys, kv.first);
        ASSERT_NE(k, nullptr);
        EXPECT_TRUE(SameKind(kv.second, k->sample()));
    }
    for (const KeyRow& k : keys)
        EXPECT_TRUE(k.absent != Absent::Refused || pack.find(k.name) != pack.end()) << Narrow(k.name);
}

// Sends every proxy row (label "Command" or "Command+variant") whose command
// the table holds, and checks its request and reply keys against the table
// row; every command of the table must be sent by some row.
// send(row, request, reply) sends one row and gives back both packs as they travelled.
template <class RowT, size_t N, class Send>
void SendRowsAgainstTable(const std::vector<RowT>& rows, const CommandRow (&table)[N], Send send)
{
    std::set<std::string> sent;
    for (const RowT& row : rows)
    {
        std::string command = row.label;
        command = command.substr(0, command.find('+'));
        const CommandRow& c = TableRow(table, command);
        if (!c.name)
            continue;
        SCOPED_TRACE(row.label);
        sent.insert(command);
        DataPack request, reply;
        send(row, request, reply);
        ExpectKeysOfTable(request, c.request);
        ExpectKeysOfTable(reply, c.reply);
    }
    for (const CommandRow& c : table)
        EXPECT_TRUE(sent.count(Narrow(c.name))) << Narrow(c.name);
}

// The send of SendRowsAgainstTable for rows that send through link.proxy.
template <class LinkT, class OutsT> struct SendThroughProxy
{
    template <class RowT> void operator()(const RowT& row, DataPack& request, DataPack& reply) const
    {
        LinkT link;
        link.processor.editReply = [&](DataPack& r) { reply = r; };
        OutsT outs;
        EXPECT_EQ(row.send(link.proxy, outs), 0);
        request = link.processor.lastCommand;
    }
};

// Hands every row of the table to a fresh Handler: a request of the table's
// sample values is served and answered with the row's reply keys; without a
// key the handler refuses (code 2) exactly where the table has no default;
// and the keys are read in the table's order, so a key of another kind
// (code 0) is met before any later key is missed.
template <class Handler, size_t N> void WalkTableThroughHandler(const CommandRow (&table)[N])
{
    for (const CommandRow& c : table)
    {
        SCOPED_TRACE(Narrow(c.name));
        DataPack full = Request(c.name, {});
        for (const KeyRow& k : c.request)
            full.Set(k.name, k.sample());
        {
            Handler handler;
            DataPack reply;
            EXPECT_EQ(ThrownCode([&] { handler.HandleCommand(full, reply); }), -1);
            ExpectKeysOfTable(reply, c.reply);
        }
        for (size_t i = 0; i < c.request.count; ++i)
        {
            const KeyRow& k = c.request.rows[i];
            SCOPED_TRACE(Narrow(k.name));
            Handler handler;
            DataPack reply;
            DataPack missing = full;
            missing.erase(k.name);
            EXPECT_EQ(ThrownCode([&] { handler.HandleCommand(missing, reply); }),
                      k.absent == Absent::Refused ? 2 : -1);
            DataPack wrong = full;
            for (size_t j = i + 1; j < c.request.count; ++j)
                wrong.erase(c.request.rows[j].name);
            wrong.Set(k.name, DataPackValue::FromInt64(1));
            EXPECT_EQ(ThrownCode([&] { handler.HandleCommand(wrong, reply); }), 0);
        }
    }
}

} // namespace ptest
