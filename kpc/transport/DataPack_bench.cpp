// Time of the byte form against memcpy of the same bytes (its floor: a write or
// read touches every byte at least once), measured in one run.
#include "DataPack.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds per call over one round long enough to be measured.
double MicrosPerCall(const std::function<void()>& call)
{
    int n = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        call();
        ++n;
        elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    } while (elapsed < 50000);
    return elapsed / n;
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

void Sample(const std::string& figure, const char* aim, double us, double floorUs)
{
    std::printf("SAMPLE | %s | memcpy of the same bytes | %s | %.2f | %.2f | us\n", figure.c_str(), aim, us, floorUs);
}

// Each repetition times the copy, the write and the read one after the other,
// so the floor sees the same moment of the machine as what it bounds.
void Measure(const char* name, const DataPack& pack, int repetitions)
{
    const std::vector<uint8_t> bytes = pack.Serialize();
    std::vector<uint8_t> target(bytes.size());
    std::printf("%s: %zu bytes\n", name, bytes.size());
    for (int r = 0; r < repetitions; ++r) {
        const double tCopy = MicrosPerCall([&] {
            std::memcpy(target.data(), bytes.data(), bytes.size());
            // Keep the copy from being optimised away.
            volatile uint8_t sink = target[target.size() / 2];
            (void)sink;
        });
        // A send: size, then write into the block (here a buffer that exists, like a mapped view).
        const double tWrite = MicrosPerCall([&] {
            if (pack.SerializedSize() > target.size())
                std::abort();
            uint8_t* pos = target.data();
            pack.Serialize(pos);
        });
        // A receive: parse a private copy into a fresh pack. Repeated, it finds the
        // memory of the previous read kept for it, as a receiver of a stream of
        // requests does; a first read in a process also faults its pages in.
        const double tRead = MicrosPerCall([&] {
            DataPack in;
            in.Deserialize(bytes);
        });
        Sample(std::string("byte form: write ") + name, "<= 4x", tWrite, tCopy);
        Sample(std::string("byte form: read ") + name, "<= 10x", tRead, tCopy);
    }
}

} // namespace

// Usage: kpc_datapack_bench.exe [repetitions]
int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    Measure("highlight pack (10k points and colours)", HighlightPack(), repetitions);
    Measure("1 MB blob pack", BlobPack(), repetitions);
    return 0;
}
