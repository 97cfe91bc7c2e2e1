#pragma once
// Sources and sinks of whole texts, their file-backed forms, and row tables
// that turn a text into rows or rows into a text through a callback.
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TextReader
{
public:
    virtual ~TextReader() = default;
    // The number of characters read, or -1.
    virtual int Read(std::wstring& out) = 0;
    virtual void Close() = 0;
};

class TextWriter
{
public:
    virtual ~TextWriter() = default;
    virtual void Write(const std::wstring& text) = 0;
    virtual void Close() = 0;
};

class TableReader
{
public:
    virtual ~TableReader() = default;
    virtual std::wstring ReadRow() = 0;
    virtual void Load() = 0;
    virtual void Close() = 0;
};

class TableWriter
{
public:
    virtual ~TableWriter() = default;
    virtual void AddRow(const std::wstring& row) = 0;
    virtual void Flush() = 0;
    virtual void Close() = 0;
};

class TextFileReader : public TextReader
{
public:
    TextFileReader() = default;
    explicit TextFileReader(std::wstring path) : m_path(std::move(path)) {}
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    void SetPath(const std::wstring& path) { m_path = path; }
    const std::wstring& GetPath() const { return m_path; }
    int Read(std::wstring& out) override;
    void Close() override;

private:
    std::wifstream m_stream;
    std::wstring m_path;
};

class TextFileWriter : public TextWriter
{
public:
    TextFileWriter() = default;
    explicit TextFileWriter(std::wstring path) : m_path(std::move(path)) {}
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    void SetPath(const std::wstring& path) { m_path = path; }
    const std::wstring& GetPath() const { return m_path; }
    void Write(const std::wstring& text) override;
    void Close() override;

private:
    std::wofstream m_stream;
    std::wstring m_path;
};

using RowList = std::vector<std::wstring>;

// Owns its reader: not copyable.
class JsonTableReader : public TableReader
{
public:
    using ParseCallback = std::function<bool(const std::wstring& text, RowList& rows)>;

    explicit JsonTableReader(std::unique_ptr<TextReader> reader = nullptr) : m_reader(std::move(reader)) {}
    JsonTableReader(const JsonTableReader&) = delete;
    JsonTableReader& operator=(const JsonTableReader&) = delete;

    void SetParseCallback(ParseCallback callback) { m_parse = std::move(callback); }
    std::wstring ReadRow() override;
    void Load() override;
    void Close() override;
    size_t RowCount() const { return m_rows.size(); }

private:
    std::unique_ptr<TextReader> m_reader;
    std::deque<std::wstring> m_rows;
    ParseCallback m_parse;
};

// Owns its writer: not copyable.
class JsonTableWriter : public TableWriter
{
public:
    using SerializeCallback = std::function<bool(const RowList& rows, std::wstring& text)>;

    explicit JsonTableWriter(std::unique_ptr<TextWriter> writer = nullptr) : m_writer(std::move(writer)) {}
    JsonTableWriter(const JsonTableWriter&) = delete;
    JsonTableWriter& operator=(const JsonTableWriter&) = delete;

    void SetSerializeCallback(SerializeCallback callback) { m_serialize = std::move(callback); }
    void AddRow(const std::wstring& row) override;
    void Flush() override;
    void Close() override;
    size_t RowCount() const { return m_rows.size(); }

private:
    std::unique_ptr<TextWriter> m_writer;
    std::deque<std::wstring> m_rows;
    SerializeCallback m_serialize;
};
