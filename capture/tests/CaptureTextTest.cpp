/*
 * Checks the text helpers behind captures: how replies and dropped texts get their CR LF line
 * ends, how lines are joined for the service, and how first lines, link paths and balloon texts
 * come out. The reply cases are rows of a table run through one parameterized test; the others
 * compare with literals directly.
 */
#include "capture/CaptureText.h"

#include <gtest/gtest.h>

namespace {

struct LinesCase {
    const char* name;
    std::string reply;
    std::string written;
};

class ReplyLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ReplyLinesTest, EveryKindOfBreakEndsALineWrittenWithCrLf) {
    EXPECT_EQ(ReplyLines(GetParam().reply), GetParam().written);
}

// The lines are made in the text's own buffer, backwards: a long text with every kind of break.
TEST(CaptureText, LongTextGetsItsLinesInItsOwnBuffer) {
    std::string text, expected;
    for (int i = 0; i < 3000; ++i) {
        // Each round holds three lone breaks and one CR LF, so the result grows by three bytes a
        // round over the text.
        text += "a\rb\nc\r\n标题\n";
        expected += "a\r\nb\r\nc\r\n标题\r\n";
    }
    // Without its final LF the last line is open, so its CR LF has to be added and not just
    // converted.
    text.pop_back();
    EXPECT_EQ(EveryLineEndedByCrLf(text), expected);
    EXPECT_EQ(ReplyLines(text), expected);
}

// CR LF is one break and a lone CR or LF is one each, so LF, CR, CR LF in a row give three. The
// length 5 in the last case keeps the bytes behind the zero in the string, and the result shows
// that they are ignored.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyLinesTest,
    ::testing::Values(LinesCase{"mixed", "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
                      LinesCase{"empty", "", ""}, LinesCase{"trailing break", "a\r\n", "a\r\n"},
                      LinesCase{"trailing lone breaks", "a\r", "a\r\n"},
                      LinesCase{"blank lines kept", "a\n\nb", "a\r\n\r\nb\r\n"},
                      LinesCase{"lf cr is two breaks", "a\n\rb", "a\r\n\r\nb\r\n"},
                      LinesCase{"cr cr lf", "a\r\r\nb", "a\r\n\r\nb\r\n"},
                      LinesCase{"breaks only", "\n\r\r\n", "\r\n\r\n\r\n"},
                      LinesCase{"double-byte text", "标题\n正文", "标题\r\n正文\r\n"},
                      LinesCase{"zero byte ends it", std::string("ab\0cd", 5), "ab\r\n"}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in the names of parameterized cases.
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ' || c == '-') c = '_';
        return name;
    });

// What is sent is the CR LF-ended text without its CR LF pairs, whatever breaks it came with.
TEST(CaptureText, RequestTextAndTheJoinedLinesSentToTheService) {
    EXPECT_EQ(EveryLineEndedByCrLf("标题\r\n正文"), "标题\r\n正文\r\n");
    EXPECT_EQ(EveryLineEndedByCrLf(""), "");
    for (const std::string text : {"标题\r\n正文", "a\rb\nc\r\n", "\n\r\r\n", "", "一行"}) {
        std::string withoutPairs = EveryLineEndedByCrLf(text);
        // Every break is a CR LF by now, so taking out the pairs joins all lines: the second text
        // ends as "abc".
        for (std::size_t at; (at = withoutPairs.find("\r\n")) != std::string::npos;)
            withoutPairs.erase(at, 2);
        EXPECT_EQ(JoinedLines(text), withoutPairs) << text;
    }
    EXPECT_EQ(JoinedLines("标题\r\n正文\r\n"), "标题正文");
}

TEST(CaptureText, FirstLineEndsAtEitherBreak) {
    EXPECT_EQ(FirstLine("标题\r\n正文"), "标题");
    EXPECT_EQ(FirstLine("one\ntwo"), "one");
    EXPECT_EQ(FirstLine("single"), "single");
    EXPECT_EQ(FirstLine("\r\nsecond"), "");
}

TEST(CaptureText, LinkPathsEndInUrlWithCaseMattering) {
    EXPECT_TRUE(IsLinkPath("c:\\d\\新闻.url"));
    EXPECT_FALSE(IsLinkPath("c:\\d\\新闻.URL"));
    EXPECT_FALSE(IsLinkPath("c:\\d\\新闻.txt"));
    EXPECT_FALSE(IsLinkPath(""));
}

// The saved-text balloon breaks its lines with CR LF and the other four with LF CR, so one shared
// break string would change some of them.
TEST(CaptureText, BalloonsKeepTheirLineBreakOrder) {
    EXPECT_EQ(TextSavedBalloon("c:\\d\\t.txt"),
              "保存文件成功\r\n文件名:c:\\d\\t.txt\r\n\r\n默认为*.TXT格式");
    EXPECT_EQ(TextAppendedBalloon("t"), "续存文件成功\n\r文件名:t.txt\n\r\n\r默认为*.TXT格式");
    EXPECT_EQ(LinkSavedBalloon("新闻"), "保存网址成功\n\r文件名:新闻.url\n\r\n\r默认为*.url格式");
    EXPECT_EQ(RenamedBalloon("新闻二", ".txt"), "修改保存文件成功\n\r文件名:新闻二.txt");
    EXPECT_EQ(EditorSavedBalloon("t"), "编辑文件成功:\n\r文件名:t.txt\n\r\n\r默认为*.TXT格式");
}

}  // namespace
