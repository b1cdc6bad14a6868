#pragma once
// The text shapes of a capture: lines in and out, and the balloons that report the results.
// Platform-free; texts are GBK bytes.
#include <string>
#include <string_view>

// The first line of a text: up to the first CR or LF.
std::string FirstLine(std::string_view text);

// The text as a list of lines joined again with every line followed by CR LF, the last one
// too: a line ends at CR LF, a lone CR or a lone LF, and a line break at the very end makes no
// empty last line. Empty text stays empty. Made in the text's own buffer: a text passed as an
// rvalue is never copied.
std::string EveryLineEndedByCrLf(std::string text);

// The text's lines joined with nothing between them: every CR and every LF removed. The same
// as EveryLineEndedByCrLf(text) with its CR LF pairs removed.
std::string JoinedLines(std::string_view text);

// A reply as the lines it is written in: a zero byte ends it, then as EveryLineEndedByCrLf.
std::string ReplyLines(std::string reply);

// Whether the current capture is a link shortcut: its path ends in "url" (case matters).
bool IsLinkPath(std::string_view path);

// Balloon texts.
std::string TextSavedBalloon(std::string_view path);
std::string TextAppendedBalloon(std::string_view title);
std::string LinkSavedBalloon(std::string_view title);
std::string RenamedBalloon(std::string_view title, std::string_view extension);
std::string EditorSavedBalloon(std::string_view title);
// Failures, in the same style: what failed, the file, and why.
std::string SaveFailedBalloon(std::string_view path, std::string_view reason);
// The service failed and the text was saved as dropped.
std::string TextKeptBalloon(std::string_view path, std::string_view reason);
std::string ReadAloudFailedBalloon(std::string_view reason);

inline constexpr char kBalloonTitle[] = "提示";
inline constexpr char kRenameBalloonTitle[] = "提   示";
inline constexpr char kEditorBalloonTitle[] = "提    示";
