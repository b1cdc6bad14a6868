/*
 * Turns captured text and service replies into the lines that are sent or written, and words the
 * balloons that report the outcome. TextSaveWorker sends JoinedLines, then puts the reply through
 * ReplyLines, or the original through EveryLineEndedByCrLf when the conversion throws. Breaks can
 * be found byte by byte because no GBK trail byte has the value of CR or LF.
 */
#include "capture/CaptureText.h"

#include <algorithm>
#include <utility>

std::string FirstLine(std::string_view text) {
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

// Every break grows to two bytes and an unended last line gains two: the text only grows, so it
// is rewritten from its end backwards within its own buffer.
std::string EveryLineEndedByCrLf(std::string text) {
    const std::size_t size = text.size();
    std::size_t grown = size;
    // Counts the final size before anything moves: a CR LF pair already has its two bytes, a lone
    // CR or LF gains one.
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n')
            ++i;
        else if (text[i] == '\r' || text[i] == '\n')
            ++grown;
    }
    const bool lastLineOpen = size > 0 && text.back() != '\r' && text.back() != '\n';
    if (lastLineOpen) grown += 2;
    // Equal sizes mean that the breaks are all pairs and the last line is ended, or that the text
    // is empty.
    if (grown == size) return text;
    text.resize(grown);
    std::size_t to = grown;
    if (lastLineOpen) {
        text[--to] = '\n';
        text[--to] = '\r';
    }
    // `to` never falls below `from`, so no unread byte is overwritten. "a\nb" grows from 3 bytes
    // to 6: the new ending fills 5 and 4, b goes to 3, the break to 2 and 1, a to 0.
    for (std::size_t from = size; from > 0;) {
        const char c = text[--from];
        if (c == '\r' || c == '\n') {
            // A CR seen here has no LF after it: an LF takes its CR along.
            if (c == '\n' && from > 0 && text[from - 1] == '\r') --from;
            text[--to] = '\n';
            text[--to] = '\r';
        } else {
            text[--to] = c;
        }
    }
    return text;
}

std::string JoinedLines(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    for (const char c : text)
        if (c != '\r' && c != '\n') joined += c;
    return joined;
}

std::string ReplyLines(std::string reply) {
    // Without a zero byte find gives npos, the largest size, and min keeps the whole reply.
    reply.resize(std::min(reply.size(), reply.find('\0')));
    return EveryLineEndedByCrLf(std::move(reply));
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

// The extension is appended as given, so it must bring its own dot.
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
