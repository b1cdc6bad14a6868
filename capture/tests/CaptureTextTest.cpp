#include "capture/CaptureText.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

struct SplitCase {
    const char* name;
    std::string reply;
    Lines lines;
};

class ReplyLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ReplyLines, SplitAtEveryKindOfBreak) {
    EXPECT_EQ(SplitReplyLines(GetParam().reply), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyLines,
    ::testing::Values(SplitCase{"mixed", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
                      SplitCase{"empty", "", {}}, SplitCase{"trailing break", "a\r\n", {"a"}},
                      SplitCase{"blank lines kept", "a\n\nb", {"a", "", "b"}},
                      SplitCase{"lf cr is two breaks", "a\n\rb", {"a", "", "b"}},
                      SplitCase{"zero byte ends it", std::string("ab\0cd", 5), {"ab"}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST(CaptureText, ReplyWrittenAsLinesEachEndedByCrLf) {
    EXPECT_EQ(JoinLinesCrLf(SplitReplyLines("a\rb\nc\r\nd")), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(JoinLinesCrLf(SplitReplyLines("")), "");
}

TEST(CaptureText, RequestTextAndTheJoinedLinesSentToTheService) {
    std::string request = EveryLineEndedByCrLf("标题\r\n正文");
    EXPECT_EQ(request, "标题\r\n正文\r\n");
    EXPECT_EQ(RemoveCrLfPairs(request), "标题正文");
    EXPECT_EQ(RemoveCrLfPairs("a\rb\nc\r\n"), "a\rb\nc");
    EXPECT_EQ(EveryLineEndedByCrLf(""), "");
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

TEST(CaptureText, BalloonsKeepTheirLineBreakOrder) {
    EXPECT_EQ(TextSavedBalloon("c:\\d\\t.txt"),
              "保存文件成功\r\n文件名:c:\\d\\t.txt\r\n\r\n默认为*.TXT格式");
    EXPECT_EQ(TextAppendedBalloon("t"), "续存文件成功\n\r文件名:t.txt\n\r\n\r默认为*.TXT格式");
    EXPECT_EQ(LinkSavedBalloon("新闻"), "保存网址成功\n\r文件名:新闻.url\n\r\n\r默认为*.url格式");
    EXPECT_EQ(RenamedBalloon("新闻二", ".txt"), "修改保存文件成功\n\r文件名:新闻二.txt");
    EXPECT_EQ(EditorSavedBalloon("t"), "编辑文件成功:\n\r文件名:t.txt\n\r\n\r默认为*.TXT格式");
}

}  // namespace
