// Writes and reads back 10,000 bound structs shaped like script commands and
// times it beside picojson's own parse and serialise of the same texts, so the
// binding's own share shows as a ratio. Best of several rounds.
#include "JsonBinding.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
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

}  // namespace

int main()
{
    const int kCount = 10000;
    const int kRounds = 5;
    const std::vector<Command> commands = MakeCommands(kCount);
    std::vector<std::string> texts(commands.size());
    std::vector<std::string> reserialised(commands.size());
    std::vector<picojson::value> values(commands.size());

    double best[6] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
    size_t check = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Binding, as the script player uses it: a serializer per struct.
        auto t0 = Clock::now();
        for (size_t i = 0; i < commands.size(); ++i)
            Writer().Serialize(commands[i], texts[i]);
        auto t1 = Clock::now();
        for (size_t i = 0; i < texts.size(); ++i) {
            Command back;
            back.Points.clear();
            Reader().Deserialize(texts[i], &back);
            check += back.Points.size() + back.Text.size();
        }
        auto t2 = Clock::now();
        // Binding with one serializer and one deserializer for all structs.
        {
            Writer writer;
            for (size_t i = 0; i < commands.size(); ++i)
                writer.Serialize(commands[i], texts[i]);
        }
        auto t3 = Clock::now();
        {
            Reader reader;
            for (size_t i = 0; i < texts.size(); ++i) {
                Command back;
                reader.Deserialize(texts[i], &back);
                check += back.ElementIds.size();
            }
        }
        auto t4 = Clock::now();
        // picojson alone on the same texts.
        for (size_t i = 0; i < texts.size(); ++i) {
            values[i] = picojson::value();
            std::string err;
            picojson::parse(values[i], texts[i].begin(), texts[i].end(), &err);
            check += err.size();
        }
        auto t5 = Clock::now();
        for (size_t i = 0; i < values.size(); ++i)
            reserialised[i] = values[i].serialize();
        auto t6 = Clock::now();
        const double times[6] = {Ms(t0, t1), Ms(t1, t2), Ms(t2, t3),
                                 Ms(t3, t4), Ms(t4, t5), Ms(t5, t6)};
        for (int k = 0; k < 6; ++k)
            best[k] = std::min(best[k], times[k]);
    }
    if (reserialised != texts) {
        std::printf("mismatch: picojson's own serialisation differs from the binding's\n");
        return 1;
    }

    const double parse = best[4], serialise = best[5], base = parse + serialise;
    size_t bytes = 0;
    for (const std::string& t : texts)
        bytes += t.size();
    std::printf("%d structs, %zu bytes of JSON each on average, best of %d rounds (ms)\n",
                kCount, bytes / texts.size(), kRounds);
    std::printf("  picojson parse            %8.1f\n", parse);
    std::printf("  picojson serialise        %8.1f\n", serialise);
    std::printf("  binding write, per use    %8.1f  ratio %.2f vs serialise\n", best[0],
                best[0] / serialise);
    std::printf("  binding read,  per use    %8.1f  ratio %.2f vs parse\n", best[1],
                best[1] / parse);
    std::printf("  binding write, reused     %8.1f  ratio %.2f vs serialise\n", best[2],
                best[2] / serialise);
    std::printf("  binding read,  reused     %8.1f  ratio %.2f vs parse\n", best[3],
                best[3] / parse);
    std::printf("  round trip, per use       %8.1f  ratio %.2f vs picojson parse+serialise\n",
                best[0] + best[1], (best[0] + best[1]) / base);
    std::printf("  round trip, reused        %8.1f  ratio %.2f vs picojson parse+serialise\n",
                best[2] + best[3], (best[2] + best[3]) / base);
    // A text refused near its start: no error text is made of the rest of its line.
    {
        const std::string line = "[1,x" + std::string(50u << 20, ' ') + "]";
        double ours = 1e9, withText = 1e9;
        for (int round = 0; round < 3; ++round) {
            picojson::value v;
            const auto a = Clock::now();
            check += Json::ParseValue(line, v) ? 1 : 0;
            const auto b = Clock::now();
            std::string err;
            picojson::parse(v, line.begin(), line.end(), &err);
            check += err.size();
            const auto c = Clock::now();
            ours = std::min(ours, Ms(a, b));
            withText = std::min(withText, Ms(b, c));
        }
        std::printf("  refused 50 MB line        %8.3f  (picojson with its error text %.1f)\n", ours,
                    withText);
    }
    std::printf("(checksum %zu)\n", check);
    return 0;
}
