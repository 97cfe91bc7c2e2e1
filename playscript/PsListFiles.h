#pragma once
// List files: a command can take a long list (points, colours, normals,
// indices, polylines, texts) from a "JSON" or "MessagePack" file instead of the
// script. Every failure is just "not loaded": false and an empty list.
#include <cstdint>
#include <string>
#include <vector>

using PsColorList = std::vector<std::vector<long>>;
using PsNumberRows = std::vector<std::vector<double>>;
using PsIndexList = std::vector<long>;
using PsPolylineList = std::vector<std::vector<std::vector<double>>>;
using PsTextList = std::vector<std::wstring>;

// True when the file was read and gave a list that is not empty.
bool LoadListResource(const std::string& path, const std::string& format, PsColorList& out);
bool LoadListResource(const std::string& path, const std::string& format, PsNumberRows& out);
bool LoadListResource(const std::string& path, const std::string& format, PsIndexList& out);
bool LoadListResource(const std::string& path, const std::string& format, PsPolylineList& out);
bool LoadListResource(const std::string& path, const std::string& format, PsTextList& out);

// Reads, decodes and converts the file; an empty list when the first element
// at each level has the wrong kind.
bool LoadArrayFile(const std::string& path, const std::string& format, PsColorList& out);
bool LoadArrayFile(const std::string& path, const std::string& format, PsNumberRows& out);
bool LoadArrayFile(const std::string& path, const std::string& format, PsIndexList& out);
bool LoadArrayFile(const std::string& path, const std::string& format, PsPolylineList& out);
bool LoadArrayFile(const std::string& path, const std::string& format, PsTextList& out);

// The file as text: a UTF-8 byte-order mark dropped, line ends made line feeds,
// always ending with one line feed. False when it gives no text. Only disk
// files are read: a device or a pipe would block or never end.
bool ReadFileText(const std::string& path, std::string& text);
// The file's bytes unchanged; false when there are none.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes);
