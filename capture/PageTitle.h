#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The bytes between the first startMarker and the first endMarker of source,
// with positions counted from 1:
//   s = position of startMarker (0 when absent) + length of startMarker,
//   e = position of endMarker (0 when absent),
//   result = the e - s bytes from position s; a start below 1 counts as 1,
//   a start past the end or a count of zero or less gives "", a count that
//   runs past the end stops there.
// Both searches start at the beginning of source, compare bytes exactly,
// match only on GBK character boundaries and stop at the first zero byte.
// So with "<title>"/"</title>": no start marker but an end marker at q > 7
// gives the bytes 7..q-1 of the page; an end marker before the start gives "".
std::string ExtractBetween(std::string_view source, std::string_view startMarker,
                           std::string_view endMarker);

// Whether the first `count` bytes are UTF-8 and not plain ASCII: every byte
// of 0x80 or more belongs to a sequence of a lead byte with k leading one
// bits (2..8) and k-1 continuation bytes (10xxxxxx), none is cut off, and at
// least one such byte is present. Overlong forms and values beyond U+10FFFF
// pass.
bool LooksLikeUtf8(const char* bytes, std::size_t count);

// How a title's bytes are recoded between code pages (0 is the system's ANSI code page,
// 65001 UTF-8). Nothing when a code page cannot be used; characters the target lacks become
// "?".
using Recoder = std::function<std::optional<std::string>(
    std::string_view text, unsigned fromCodePage, unsigned toCodePage)>;

// The content of the page's first <title> element, whatever the case of its name and its
// attributes; empty when the page has none or the element does not end.
std::string_view TitleElementText(std::string_view page);

// The character set the page declares, in lower case: the Content-Type header's charset,
// else the first <meta charset> or <meta http-equiv content="...; charset=...">. Empty when
// neither declares one.
std::string DeclaredCharset(std::string_view contentType, std::string_view page);

// The code page of a character-set label: 65001 for UTF-8, 936 for the GBK family (GB2312 and
// GB18030 included), the Windows code page of Big5, Shift_JIS, Latin-1 and the other common
// ones; nothing for a label it does not know.
std::optional<unsigned> CodePageOfCharset(std::string_view label);

// UTF-8 text with its character references decoded (&amp; &lt; &gt; &quot; &#39; &apos;
// &nbsp; and decimal or hex numeric ones; &nbsp; counts as a blank), runs of blanks, tabs, CR
// and LF made one blank, and trimmed.
std::string CleanTitleText(std::string_view utf8);

// The page's title in the system's ANSI code page, cleaned as above: recoded from what the
// page declares, or, undeclared (or a code page that cannot be used), from UTF-8 when the
// bytes look like it and else taken as ANSI. Empty when the page has no usable title.
std::string PageTitle(std::string_view page, std::string_view contentType, const Recoder& recode);

// Whether the text holds the end tag of a title element ("</title" and its ">"), so that a
// fetch may stop reading the page there.
bool HoldsTitleEnd(std::string_view text);
