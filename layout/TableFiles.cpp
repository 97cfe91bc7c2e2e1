#include "TableFiles.h"

#include <iterator>

int TextFileReader::Read(std::wstring& out)
{
    if (m_path.empty())
        return -1;
    m_stream = std::wifstream(m_path.c_str());
    if (m_stream.fail())
        return -1;
    out.assign(std::istreambuf_iterator<wchar_t>(m_stream), std::istreambuf_iterator<wchar_t>());
    return static_cast<int>(out.size());
}

void TextFileReader::Close()
{
    if (!m_stream.fail())
        m_stream.close();
}

void TextFileWriter::Write(const std::wstring& text)
{
    if (m_path.empty())
        return;
    m_stream = std::wofstream(m_path.c_str(), std::ios::out | std::ios::trunc);
    if (m_stream.fail())
        return;
    m_stream << text << L'\n';
    m_stream.flush();
}

void TextFileWriter::Close()
{
    if (!m_stream.fail())
        m_stream.close();
}

std::wstring JsonTableReader::ReadRow()
{
    if (m_rows.empty())
        return std::wstring();
    std::wstring row = std::move(m_rows.front());
    m_rows.pop_front();
    return row;
}

void JsonTableReader::Load()
{
    if (!m_reader)
        return;
    std::wstring text;
    if (m_reader->Read(text) <= 0)
        return;
    if (m_parse) {
        RowList rows;
        if (m_parse(text, rows))
            m_rows.assign(rows.begin(), rows.end());
    } else {
        m_rows.push_back(text);
    }
}

void JsonTableReader::Close()
{
    if (m_reader)
        m_reader->Close();
}

void JsonTableWriter::AddRow(const std::wstring& row)
{
    if (m_writer)
        m_rows.push_back(row);
}

void JsonTableWriter::Flush()
{
    if (!m_writer)
        return;
    std::wstring text;
    if (m_serialize) {
        const RowList rows(m_rows.begin(), m_rows.end());
        if (!m_serialize(rows, text))
            text.clear();
    } else {
        for (const std::wstring& row : m_rows)
            text += row;
        m_rows.clear();
    }
    m_writer->Write(text);
}

void JsonTableWriter::Close()
{
    if (m_writer)
        m_writer->Close();
}
