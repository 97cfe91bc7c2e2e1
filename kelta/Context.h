// Abstract access to named pieces of data and their logical-name mapping.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nrv {

class DataReader {
public:
    virtual ~DataReader() = default;
    // Places up to size bytes in buffer; returns how many, 0 at the end of the data.
    virtual std::uint64_t read(void* buffer, std::uint64_t size) = 0;
};

class DataWriter {
public:
    virtual ~DataWriter() = default;
    // Returns the count of bytes written.
    virtual std::uint64_t write(const void* data, std::uint64_t size) = 0;
};

class Context {
public:
    virtual ~Context() = default;
    // Logical name of the index-th mapping, or null. The text stays valid until
    // the mapping changes or the context goes away.
    virtual const char* keyAt(std::uint64_t index) const = 0;
    // What the name maps to, or null. Same lifetime as keyAt's texts.
    virtual const char* mappedName(const std::string& name) const = 0;
    virtual void setMapping(const std::string& name, const std::string& value) = 0;
    virtual void eraseMapping(const std::string& name) = 0;
    // Never null: failures are exceptions.
    virtual std::unique_ptr<DataReader> openReader(const std::string& name) = 0;
    virtual std::unique_ptr<DataWriter> openWriter(const std::string& name) = 0;
    virtual void removeData(const std::string& name) = 0;
};

}  // namespace nrv
