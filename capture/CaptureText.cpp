#include "capture/CaptureText.h"

namespace {

// Splits at CR LF, lone CR and lone LF; a break at the very end ends the last line.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

}  // namespace

std::string FirstLine(std::string_view text) {
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

std::string EveryLineEndedByCrLf(std::string_view text) { return JoinLinesCrLf(Lines(text)); }

std::string RemoveCrLfPairs(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        result += text[i];
    }
    return result;
}

std::vector<std::string> SplitReplyLines(std::string_view reply) {
    return Lines(reply.substr(0, reply.find('\0')));
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined.append(line).append("\r\n");
    return joined;
}

bool IsLinkPath(std::string_view path) { return path.ends_with("url"); }

std::string TextSavedBalloon(std::string_view path) {
    return std::string("保存文件成功\r\n文件名:").append(path).append("\r\n\r\n默认为*.TXT格式");
}

std::string TextAppendedBalloon(std::string_view title) {
    return std::string("续存文件成功\n\r文件名:")
        .append(title)
        .append(".txt\n\r\n\r默认为*.TXT格式");
}

std::string LinkSavedBalloon(std::string_view title) {
    return std::string("保存网址成功\n\r文件名:")
        .append(title)
        .append(".url\n\r\n\r默认为*.url格式");
}

std::string RenamedBalloon(std::string_view title, std::string_view extension) {
    return std::string("修改保存文件成功\n\r文件名:").append(title).append(extension);
}

std::string EditorSavedBalloon(std::string_view title) {
    return std::string("编辑文件成功:\n\r文件名:")
        .append(title)
        .append(".txt\n\r\n\r默认为*.TXT格式");
}

std::string SaveFailedBalloon(std::string_view path, std::string_view reason) {
    return std::string("保存文件失败\r\n文件名:").append(path).append("\r\n").append(reason);
}

std::string TextKeptBalloon(std::string_view path, std::string_view reason) {
    return std::string("改写服务失败, 已按原文保存\r\n文件名:")
        .append(path)
        .append("\r\n")
        .append(reason);
}

std::string ReadAloudFailedBalloon(std::string_view reason) {
    return std::string("朗读失败\r\n").append(reason);
}
