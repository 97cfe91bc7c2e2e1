// Writes and reads back 10,000 bound structs shaped like script commands and
// times it beside its floors in the same round: a write beside picojson's
// serialise of the same values, a read beside the parse of the same texts that
// the read starts with, so the binding's own share shows as a ratio.
// Usage: json_bench.exe [repetitions]
#include "JsonBinding.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string Command = "AppendHighlightPoints";
    bool Executable = true;
    int Priority = 0;
    std::vector<long> ElementIds;
    std::vector<std::vector<double>> Points;
    std::vector<double> Color;
    std::wstring Text;
    double Size = 1;
    bool Zoomable = true;
    std::string ResourcePath;
    std::string ResourceFormat = "JSON";
};

template <typename Binding>
void Register(Binding& b)
{
    b.AddField("Command", &Command::Command);
    b.AddField("Executable", &Command::Executable);
    b.AddField("Priority", &Command::Priority);
    b.AddField("ElementIds", &Command::ElementIds);
    b.AddField("Points", &Command::Points);
    b.AddField("Color", &Command::Color);
    b.AddField("Text", &Command::Text);
    b.AddField("Size", &Command::Size);
    b.AddField("Zoomable", &Command::Zoomable);
    b.AddField("PointListResource.Path", &Command::ResourcePath);
    b.AddField("PointListResource.Format", &Command::ResourceFormat);
}

struct Writer : Json::CStructToJsonSerializer<Command> {
    Writer() { Register(*this); }
};
struct Reader : Json::CJsonToStructDeserializer<Command> {
    Reader() { Register(*this); }
};

std::vector<Command> MakeCommands(int count)
{
    std::vector<Command> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Command& c = out[static_cast<size_t>(i)];
        c.Priority = i % 7;
        for (int k = 0; k < 12; ++k)
            c.ElementIds.push_back(100000 + i * 13 + k);
        for (int p = 0; p < 8; ++p)
            c.Points.push_back({i * 0.25 + p, -p * 1.5, 1000.125 + i % 100});
        c.Color = {0.2, 0.4 + (i % 5) * 0.1, 1};
        c.Text = L"Clash " + std::to_wstring(i) + L" at level 3";
        c.Size = 2.5 + (i % 3);
        c.Zoomable = i % 2 == 0;
        c.ResourcePath = "C:\\Data\\Check\\points_" + std::to_string(i) + ".json";
    }
    return out;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void Sample(const char* figure, const char* floor, double ms, double floorMs)
{
    std::printf("SAMPLE | %s | %s | - | %.2f | %.2f | ms\n", figure, floor, ms, floorMs);
}

}  // namespace

int main(int argc, char** argv)
{
    const int kCount = 10000;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::vector<Command> commands = MakeCommands(kCount);
    std::vector<std::string> texts(commands.size());
    std::vector<std::string> reserialised(commands.size());
    std::vector<picojson::value> values(commands.size());

    size_t check = 0;
    // The texts, and their values for the serialise floor.
    for (size_t i = 0; i < commands.size(); ++i) {
        Writer().Serialize(commands[i], texts[i]);
        Json::ParseValue(texts[i], values[i]);
    }
    // Each round goes through the structs in small chunks, timing every way
    // and its floor on one chunk before the next, so both meet the same moments.
    // Round 0 warms up and is not counted.
    const size_t chunk = 250;
    for (int round = 0; round <= rounds; ++round) {
        double t[6] = {};
        for (size_t from = 0; from < commands.size(); from += chunk) {
            const size_t to = std::min(commands.size(), from + chunk);
            // Binding, as the script player uses it: a serializer per struct.
            auto t0 = Clock::now();
            for (size_t i = from; i < to; ++i)
                Writer().Serialize(commands[i], texts[i]);
            auto t1 = Clock::now();
            for (size_t i = from; i < to; ++i) {
                Command back;
                back.Points.clear();
                Reader().Deserialize(texts[i], &back);
                check += back.Points.size() + back.Text.size();
            }
            auto t2 = Clock::now();
            // Binding with one serializer and one deserializer for all structs.
            {
                Writer writer;
                for (size_t i = from; i < to; ++i)
                    writer.Serialize(commands[i], texts[i]);
            }
            auto t3 = Clock::now();
            {
                Reader reader;
                for (size_t i = from; i < to; ++i) {
                    Command back;
                    reader.Deserialize(texts[i], &back);
                    check += back.ElementIds.size();
                }
            }
            auto t4 = Clock::now();
            // The parse a read starts with, alone on the same texts (its tree freed
            // as a read frees it).
            for (size_t i = from; i < to; ++i) {
                picojson::value v;
                check += Json::ParseValue(texts[i], v) ? 1 : 0;
            }
            auto t5 = Clock::now();
            // picojson's serialise of the same values: the text a write ends with.
            for (size_t i = from; i < to; ++i)
                reserialised[i] = values[i].serialize();
            auto t6 = Clock::now();
            const Clock::time_point marks[7] = {t0, t1, t2, t3, t4, t5, t6};
            for (int k = 0; k < 6; ++k)
                t[k] += Ms(marks[k], marks[k + 1]);
        }
        if (reserialised != texts) {
            std::printf("mismatch: picojson's own serialisation differs from the binding's\n");
            return 1;
        }
        if (round == 0)
            continue;
        const double parse = t[4], serialise = t[5];
        Sample("json: binding write, a serializer per struct", "serialise of the same values", t[0], serialise);
        Sample("json: binding read, a deserializer per struct", "parse of the same texts", t[1], parse);
        Sample("json: binding write, one serializer reused", "serialise of the same values", t[2], serialise);
        Sample("json: binding read, one deserializer reused", "parse of the same texts", t[3], parse);
    }

    size_t bytes = 0;
    for (const std::string& t : texts)
        bytes += t.size();
    std::printf("%d structs, %zu bytes of JSON each on average, %d rounds\n", kCount, bytes / texts.size(), rounds);
    // A text refused near its start: no error text is made of the rest of its line.
    {
        const std::string line = "[1,x" + std::string(50u << 20, ' ') + "]";
        for (int round = 0; round < rounds; ++round) {
            picojson::value v;
            const auto a = Clock::now();
            check += Json::ParseValue(line, v) ? 1 : 0;
            const auto b = Clock::now();
            std::string err;
            picojson::parse(v, line.begin(), line.end(), &err);
            check += err.size();
            const auto c = Clock::now();
            std::printf("SAMPLE | json: refuse a 50 MB line bad at its 4th byte | - | - | %.3f | - | ms\n", Ms(a, b));
            std::printf("SAMPLE | json: picojson refusing it, with its error text | - | - | %.1f | - | ms\n",
                        Ms(b, c));
        }
    }
    std::printf("(checksum %zu)\n", check);
    return 0;
}
