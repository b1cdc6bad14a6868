#pragma once
// The text shapes of a capture: lines in and out, and the balloons that report the results.
// Platform-free; texts are GBK bytes.
#include <string>
#include <string_view>
#include <vector>

// The first line of a text: up to the first CR or LF.
std::string FirstLine(std::string_view text);

// The text as a list of lines joined again with every line followed by CR LF, the last one
// too (a line break at the very end makes no empty last line). Empty text stays empty.
std::string EveryLineEndedByCrLf(std::string_view text);

// The text with every CR LF pair removed; a lone CR or LF stays.
std::string RemoveCrLfPairs(std::string_view text);

// The lines of a reply: a line ends at CR LF, a lone CR or a lone LF; a zero byte ends the
// reply; a line break at the very end makes no empty last line.
std::vector<std::string> SplitReplyLines(std::string_view reply);

// Lines joined with CR LF after each, the last one too.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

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
