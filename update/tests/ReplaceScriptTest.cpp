/*
 * Pins the hand-over batch text byte for byte: the exact sequence of lines with their CRLF ends
 * for a plain name, and an executable name with bytes outside ASCII reaching its line without
 * conversion.
 */
#include "update/ReplaceScript.h"

#include <gtest/gtest.h>

namespace {

TEST(SelfReplaceScriptTextTest, IsTheSevenLinesWithCrLfAfterEach) {
    EXPECT_EQ(SelfReplaceScriptText("Talvoren.exe"),
              ":try2\r\n"
              "del txttmp.tmp\r\n"
              "if exist \"txttmp.tmp\" goto try2\r\n"
              "Talvoren.exe\r\n"
              "del %0\r\n"
              "cls\r\n"
              "exit\r\n");
}

TEST(SelfReplaceScriptTextTest, WritesTheExecutableNameBytesUnchanged) {
    const std::string gbkName = "\xC8\xED\xBC\xFE.exe";  // 软件.exe in GBK
    const std::string script = SelfReplaceScriptText(gbkName);
    EXPECT_NE(script.find("goto try2\r\n" + gbkName + "\r\ndel %0\r\n"), std::string::npos);
}

}  // namespace
