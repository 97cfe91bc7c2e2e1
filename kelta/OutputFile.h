// The output file of a run. It is written to a new file beside the target and
// moved into place only once complete, so a failed or interrupted run never
// leaves a partial file where the output was asked for. A target that exists and
// is not a regular file (a device, a pipe) is written directly. The unfinished
// file is handed over for removal on an interrupt (Interrupt.h).
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kelt::analytics {

class OutputFile {
public:
    // path: UTF-8. Raises "failed to write data" when nothing can be written there.
    explicit OutputFile(const std::string& path);
    // Removes the unfinished file unless commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const char* data, std::size_t size);  // raises "failed to write data"
    // Flushes the bytes to the disk and moves the file into place; raises
    // "failed to write data", and the target then stays as it was.
    void commit();

    // The file being written: beside the target, or the target itself.
    const std::filesystem::path& writingPath() const { return writing_; }

private:
    void close();

    std::filesystem::path target_;
    std::filesystem::path writing_;
    std::FILE* file_ = nullptr;
    bool direct_ = false;
    bool committed_ = false;
};

}  // namespace kelt::analytics
