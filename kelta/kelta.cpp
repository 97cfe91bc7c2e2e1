// kelta: prints its usage or version, or copies one named entry of a ZIP
// archive of analysis data to an output file.
#include "Interrupt.h"
#include "OutputFile.h"
#include "Utf8Io.h"
#include "ZipContext.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/nowide/args.hpp>

namespace {

constexpr std::size_t kChunkSize = 8192;

void writeUsage()
{
    using kelt::analytics::writeError;
    writeError("commands:\n");
    writeError("\n");
    writeError("    get        get entry\n");
    writeError("    version    print version\n");
}

// words: entry name, archive path, output path; anything after them is ignored.
void runGetCommand(const std::vector<std::string>& words)
{
    if (words.size() < 3) throw std::runtime_error("file not specified");
    const std::string& entryName = words[0];
    const std::string& archivePath = words[1];
    const std::string& outputPath = words[2];

    kelt::analytics::ZipContext context(archivePath);
    std::unique_ptr<nrv::DataReader> reader = context.openReader(entryName);

    // The output is touched only once the entry is known to exist.
    kelt::analytics::OutputFile output(outputPath);
    std::vector<char> buffer(kChunkSize);
    for (;;) {
        const std::uint64_t got = reader->read(buffer.data(), buffer.size());
        if (got == 0) break;
        output.write(buffer.data(), static_cast<std::size_t>(got));
    }
    output.commit();
}

}  // namespace

int main(int argc, char** argv)
{
    // First of all, so that no working directory can exist without it.
    kelt::analytics::installInterruptHandling();
    boost::nowide::args utf8Arguments(argc, argv);
    const std::string program = argc > 0 && argv[0] ? argv[0] : "kelta";
    // Everything the run made is gone once an exception leaves runGetCommand. Once
    // an interrupt has come, it decides how the process ends, not the run's outcome.
    try {
        if (argc < 2) {
            writeUsage();
            return 0;
        }
        const std::string command = argv[1];
        if (command == "get") {
            runGetCommand(std::vector<std::string>(argv + 2, argv + argc));
            kelt::analytics::yieldToInterrupt();
            return 0;
        }
        if (command == "version") {
            kelt::analytics::writeOutput("kelta v1.0.0\n");
            return 0;
        }
        throw std::runtime_error("unknown command");
    } catch (const std::exception& error) {
        kelt::analytics::yieldToInterrupt();
        kelt::analytics::writeError(program + ": " + error.what() + "\n");
        return 1;
    } catch (...) {
        kelt::analytics::yieldToInterrupt();
        kelt::analytics::writeError(program + ": unexpected error\n");
        return 2;
    }
}
