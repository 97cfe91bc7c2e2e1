// Throughput of the byte form against memcpy of the same bytes, measured in one run.
#include "DataPack.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best time of several rounds, each long enough to be measured.
double SecondsPerCall(const std::function<void()>& call)
{
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        int n = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            call();
            ++n;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.2);
        best = std::min(best, elapsed / n);
    }
    return best;
}

DataPack HighlightPack()
{
    DataPack p;
    p.Set(L"$Command", DataPackValue::FromWString(L"AppendHighlightPoints"));
    std::vector<DataPackVector3> points;
    std::vector<std::vector<int32_t>> colours;
    for (int i = 0; i < 10000; ++i) {
        points.push_back({i * 0.5, i * 0.25, -i * 1.0, true});
        colours.push_back({i % 256, (i * 7) % 256, (i * 13) % 256});
    }
    std::vector<std::wstring> ids;
    for (int i = 0; i < 1000; ++i)
        ids.push_back(L"3f2a9c1e-element-" + std::to_wstring(100000 + i));
    p.Set(L"Points", DataPackValue::FromVector3Array(points));
    p.Set(L"Colors", DataPackValue::FromInt32ArrayArray(colours));
    p.Set(L"ElemIDs", DataPackValue::FromWStringArray(ids));
    p.Set(L"Size", DataPackValue::FromDouble(3.0));
    return p;
}

DataPack BlobPack()
{
    std::vector<uint8_t> blob(1 << 20);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<uint8_t>(i * 31);
    DataPack p;
    p.Set(L"$Command", DataPackValue::FromWString(L"PlayScript"));
    p.Set(L"PlayScriptUtf8", DataPackValue::FromBlob(blob.data(), static_cast<int32_t>(blob.size())));
    return p;
}

void Measure(const char* name, const DataPack& pack)
{
    const std::vector<uint8_t> bytes = pack.Serialize();
    std::vector<uint8_t> target(bytes.size());
    const double tCopy = SecondsPerCall([&] {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        // Keep the copy from being optimised away.
        volatile uint8_t sink = target[target.size() / 2];
        (void)sink;
    });
    // A send: size, then write into the block (here a buffer that exists, like a mapped view).
    const double tWrite = SecondsPerCall([&] {
        if (pack.SerializedSize() > target.size())
            std::abort();
        uint8_t* pos = target.data();
        pack.Serialize(pos);
    });
    // A receive: parse a private copy into a fresh pack.
    const double tRead = SecondsPerCall([&] {
        DataPack in;
        in.Deserialize(bytes);
    });
    const double mb = bytes.size() / 1e6;
    std::printf("%-28s %9zu bytes\n", name, bytes.size());
    std::printf("  memcpy       %9.1f MB/s\n", mb / tCopy);
    std::printf("  serialise    %9.1f MB/s  ratio to memcpy %.3f (aim >= 0.25)\n", mb / tWrite, tCopy / tWrite);
    std::printf("  deserialise  %9.1f MB/s  ratio to memcpy %.3f (aim >= 0.10)\n", mb / tRead, tCopy / tRead);
}

} // namespace

int main()
{
    Measure("highlight (10k pts/cols)", HighlightPack());
    Measure("1 MB blob", BlobPack());
    return 0;
}
