// Text crosses the C boundary as UTF-8 whatever the ANSI code page: this test
// runs once per code page (the locale selects it under Wine).
#include "BridgeTestSupport.h"
#include "qk_text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(QorviText, Utf8AndUtf16ConvertBothWaysWithoutLoss)
{
    std::printf("ANSI code page %u\n", GetACP());
    const std::pair<std::string, std::wstring> rows[] = {
        {"", L""},
        {"plain.json", L"plain.json"},
        {"caf\xc3\xa9", L"caf\u00e9"},
        {"\xe7\x82\xb9.json", L"\u70b9.json"},
        {"\xd0\x96", L"\u0416"},
        {"\xf0\x9f\x98\x80", L"\xd83d\xde00"},   // outside the basic plane: a surrogate pair
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ToWideFromUtf8(row.first.c_str()), row.second) << row.first;
        EXPECT_EQ(ToUtf8FromWide(row.second), row.first) << row.first;
    }
    EXPECT_EQ(ToWideFromUtf8(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(ToWideFromUtf8("a\xff"), L"a\ufffd");
}

TEST(QorviText, RequestsAndCallbacksKeepEveryCharacter)
{
    btest::LoopbackState b;
    EXPECT_EQ(qk_viewer_exportpvxdata(b.state, "C:\\\xe7\x82\xb9\\caf\xc3\xa9.pvx"), 0);
    EXPECT_EQ(b.loop.lastCommand.Get(L"PvxPath").GetWString(), L"C:\\\u70b9\\caf\u00e9.pvx");

    b.viewer.out.value = L"\u0416\u70b9";
    char buf[16];
    EXPECT_EQ(qk_viewer_getproperty(b.state, "k", sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "\xd0\x96\xe7\x82\xb9");

    static std::string seen;
    qk_console_onnotifywarning(b.state, [](qk_state*, const char* m) {
        seen = m;
        return 0;
    });
    DataPack warn;
    warn.Set(L"$Command", DataPackValue::FromWString(L"NotifyWarning"));
    warn.Set(L"Message", DataPackValue::FromWString(L"caf\u00e9 \u70b9"));
    DataPack reply;
    EXPECT_EQ(b.state->console->HandleCommand(warn, reply), 0);
    EXPECT_EQ(seen, "caf\xc3\xa9 \xe7\x82\xb9");
}

TEST(QorviText, PointFilesOpenByTheirFullName)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    const std::wstring path = std::wstring(dir) + L"\u70b9_caf\u00e9_" + std::to_wstring(GetCurrentProcessId()) + L".json";
    FILE* f = _wfopen(path.c_str(), L"wb");
    // Wine stores file names in the host locale's encoding; without that locale
    // installed such a name cannot exist at all (C.UTF-8 always has it).
    if (!f)
        GTEST_SKIP() << "the host cannot store this file name under this locale";
    std::fputs("[[1, 2, 3]]", f);
    std::fclose(f);
    const std::string utf8 = ToUtf8FromWide(path);

    btest::LoopbackState b;
    EXPECT_EQ(qk_viewer_hlpoints_f(b.state, utf8.c_str(), utf8.c_str(), nullptr, 1), 0);
    EXPECT_EQ(ptest::Describe(b.loop.lastCommand.Get(L"Points")), "[v(1,2,3)]");
    _wremove(path.c_str());
}

} // namespace
