/*
 * Finds a web page's title in its raw bytes and returns it as one line in the system's ANSI code
 * page. PageTitle cuts out the title element, takes the code page from the content type or a meta
 * tag, or else tests the bytes, and has the passed-in recoder turn them into UTF-8. References and
 * blanks are handled in that form before the last recoding. When the result is empty, LinkName
 * uses the URL instead. HoldsTitleEnd is the stop rule LinkSaveWorker gives its fetch;
 * ExtractBetween stands apart from this path.
 */
#include "capture/PageTitle.h"

#include <bit>
#include <cstdint>

#include "base/AnsiText.h"
#include "base/Utf8.h"

namespace {

// 1-based position of the first match of marker that lies before any zero
// byte, 0 when there is none. The first match in the whole source decides:
// any match before a zero byte would be at least as early. Looking for the
// zero byte only up to the match keeps a title near the top of a big page cheap.
std::ptrdiff_t PositionOf(std::string_view source, std::string_view marker) {
    const std::size_t offset = ansi::Find(source, marker);
    if (offset == std::string_view::npos) return 0;
    if (source.substr(0, offset + marker.size()).find('\0') != std::string_view::npos) return 0;
    return static_cast<std::ptrdiff_t>(offset) + 1;
}

// `count` bytes from the 1-based position `start`, clipped to the text.
std::string CopyClipped(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t count) {
    const auto size = static_cast<std::ptrdiff_t>(text.size());
    const std::ptrdiff_t first = start < 1 ? 1 : start;
    if (first > size || count <= 0) return {};
    // Cut to what is left from `first` on: in a text of 5 bytes, position 4 leaves 5 - 4 + 1 = 2.
    const std::ptrdiff_t length = count < size - first + 1 ? count : size - first + 1;
    return std::string(
        text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(length)));
}

}  // namespace

std::string ExtractBetween(std::string_view source, std::string_view startMarker,
                           std::string_view endMarker) {
    // Positions are 1-based, and both markers are searched from the top of the source. In
    // "x<b>hi</b>" the start is 2 + 3 = 5 and the end 7, so 2 bytes are copied. A missing end
    // marker counts as 0, which leaves no positive length and gives an empty result.
    const std::ptrdiff_t start =
        PositionOf(source, startMarker) + static_cast<std::ptrdiff_t>(startMarker.size());
    const std::ptrdiff_t end = PositionOf(source, endMarker);
    return CopyClipped(source, start, end - start);
}

// Looks only at the pattern of lead and continuation bytes. Pure ASCII gives false, and so does a
// character cut off at the end.
bool LooksLikeUtf8(const char* bytes, std::size_t count) {
    int pending = 0;
    bool plain = true;
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (byte >= 0x80) plain = false;
        if (pending > 0) {
            if ((byte & 0xC0) != 0x80) return false;
            --pending;
        } else if (byte >= 0x80) {
            // The leading one bits give the length of the sequence: 0xE4 has three, so two
            // continuation bytes must follow.
            const int leadingOnes = std::countl_one(byte);
            if (leadingOnes == 1) return false;  // a continuation byte where a lead byte belongs
            pending = leadingOnes - 1;
        }
    }
    return pending == 0 && !plain;
}

namespace {

constexpr unsigned kAnsiCodePage = 0;
// Must equal the code page listed for "utf-8" in CodePageOfCharset: PageTitle compares the two to
// skip a recoding.
constexpr unsigned kUtf8CodePage = 65001;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Offset of the first match of the lower-case pattern, ignoring ASCII case, from `from`.
std::size_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t from = 0) {
    // Only the text is lowered, so a pattern with a capital never matches. The sum in the
    // condition also covers a pattern longer than the text, where a subtraction would wrap.
    for (std::size_t at = from; at + pattern.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < pattern.size() && Lower(text[at + i]) == pattern[i]) ++i;
        if (i == pattern.size()) return at;
    }
    return std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The start of a tag named `name` ("<title"), not of a longer name ("<titles").
std::size_t FindTag(std::string_view text, std::string_view name, std::size_t from = 0) {
    for (std::size_t at = FindNoCase(text, name, from); at != std::string_view::npos;
         at = FindNoCase(text, name, at + 1)) {
        const std::size_t next = at + name.size();
        // A name at the very end of the text is no match, since the byte that would end it has not
        // been seen.
        if (next < text.size() && (IsBlank(text[next]) || text[next] == '>' || text[next] == '/'))
            return at;
    }
    return std::string_view::npos;
}

// The value of a charset parameter or attribute at `at` (just after "charset"), lower case.
std::string CharsetValue(std::string_view text, std::size_t at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') return {};
    ++at;
    while (at < text.size() && (IsBlank(text[at]) || text[at] == '"' || text[at] == '\'')) ++at;
    std::string value;
    // In `content="text/html; charset=GBK"` the closing quote ends the value, which comes out as
    // "gbk".
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (IsBlank(c) || c == '"' || c == '\'' || c == ';' || c == '>' || c == '/') break;
        value += Lower(c);
    }
    return value;
}

std::string CharsetIn(std::string_view text) {
    // Only the first "charset" in the text counts; the 7 below is its length.
    const std::size_t at = FindNoCase(text, "charset");
    return at == std::string_view::npos ? std::string() : CharsetValue(text, at + 7);
}

// The character of a numeric reference's digits ("#38", "#x26"), U+FFFD for one that names
// no character; nothing when these are no digits.
std::optional<std::uint32_t> NumericReference(std::string_view digits) {
    if (digits.size() < 2 || digits[0] != '#') return std::nullopt;
    const bool hex = Lower(digits[1]) == 'x';
    const std::string_view number = digits.substr(hex ? 2 : 1);
    if (number.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : number) {
        const char l = Lower(c);
        const int digit = l >= '0' && l <= '9'          ? l - '0'
                          : hex && l >= 'a' && l <= 'f' ? l - 'a' + 10
                                                        : -1;
        if (digit < 0) return std::nullopt;
        // The value stops growing once past 0x10FFFF, so a long number cannot wrap round to a
        // valid character, while its remaining digits are still checked. "#x26" gives 2 * 16 + 6 =
        // 38, the ampersand.
        value =
            value > 0x10FFFF ? value : value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    const bool valid = value != 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    return valid ? value : 0xFFFD;
}

// The character a reference body ("amp", "#39") stands for, or nothing.
std::optional<std::uint32_t> ReferencedCharacter(std::string_view body) {
    static constexpr struct {
        std::string_view name;
        std::uint32_t character;
    } kNamed[] = {{"amp", '&'},  {"lt", '<'},    {"gt", '>'},
                  {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
    // Names match in exact case. "nbsp" becomes a plain space that CollapseBlanks can fold, while
    // "#160" stays U+00A0.
    for (const auto& named : kNamed) {
        if (body == named.name) return named.character;
    }
    return NumericReference(body);
}

// Makes a single pass: what a reference yields is not read again, so "&amp;lt;" becomes "&lt;".
// The text must already be UTF-8, as decoded characters are added in that form.
std::string DecodeReferences(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t semicolon = text[at] == '&' ? text.find(';', at) : std::string_view::npos;
        // The body may be at most 11 bytes long. When it is longer or stands for nothing, the
        // ampersand is kept and reading goes on with the next byte, so "a & b &lt; c" still has
        // its second reference decoded.
        const std::optional<std::uint32_t> character =
            semicolon != std::string_view::npos && semicolon - at <= 12
                ? ReferencedCharacter(text.substr(at + 1, semicolon - at - 1))
                : std::nullopt;
        if (!character) {
            out += text[at];
            continue;
        }
        AppendUtf8(out, *character);
        at = semicolon;
    }
    return out;
}

std::string CollapseBlanks(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (IsBlank(c)) {
            // A blank is only noted here and written before the next other character, so leading
            // and trailing ones vanish: " a \n b " gives "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The code page to read the title's bytes from, when the page declares a usable one.
std::optional<unsigned> DeclaredCodePage(std::string_view contentType, std::string_view page) {
    const std::string charset = DeclaredCharset(contentType, page);
    // An unknown label counts as no declaration, and PageTitle goes on to test the bytes.
    return charset.empty() ? std::nullopt : CodePageOfCharset(charset);
}

}  // namespace

// The result is a view into `page` and must not outlive its bytes. For "<title>Hi</title>" the
// first `>` is at 6 and the end tag at 9, so 9 - 6 - 1 = 2 bytes are taken.
std::string_view TitleElementText(std::string_view page) {
    const std::size_t tag = FindTag(page, "<title");
    if (tag == std::string_view::npos) return {};
    const std::size_t open = page.find('>', tag);
    if (open == std::string_view::npos) return {};
    const std::size_t close = FindTag(page, "</title", open);
    if (close == std::string_view::npos) return {};
    return page.substr(open + 1, close - open - 1);
}

std::string DeclaredCharset(std::string_view contentType, std::string_view page) {
    // The content type wins over the page; after it, the first meta tag with a charset decides.
    if (std::string header = CharsetIn(contentType); !header.empty()) return header;
    for (std::size_t meta = FindTag(page, "<meta"); meta != std::string_view::npos;
         meta = FindTag(page, "<meta", meta + 1)) {
        const std::size_t end = page.find('>', meta);
        if (end == std::string_view::npos) break;
        // Searching within the tag alone keeps a "charset=" in later text from being taken for a
        // declaration.
        if (std::string charset = CharsetIn(page.substr(meta, end - meta)); !charset.empty())
            return charset;
    }
    return {};
}

std::optional<unsigned> CodePageOfCharset(std::string_view label) {
    static constexpr struct {
        std::string_view label;
        unsigned codePage;
    } kLabels[] = {
        {"utf-8", 65001},       {"utf8", 65001},        {"gbk", 936},
        {"gb2312", 936},        {"gb18030", 936},       {"x-gbk", 936},
        {"cp936", 936},         {"windows-936", 936},   {"big5", 950},
        {"big5-hkscs", 950},    {"x-x-big5", 950},      {"shift_jis", 932},
        {"shift-jis", 932},     {"sjis", 932},          {"windows-31j", 932},
        {"euc-jp", 20932},      {"euc-kr", 949},        {"ks_c_5601-1987", 949},
        {"iso-8859-1", 1252},   {"latin1", 1252},       {"us-ascii", 1252},
        {"windows-1252", 1252}, {"iso-8859-2", 28592},  {"iso-8859-5", 28595},
        {"iso-8859-15", 28605}, {"koi8-r", 20866},      {"koi8-u", 21866},
        {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1253", 1253},
        {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256},
        {"windows-1257", 1257}, {"windows-1258", 1258}, {"windows-874", 874},
    };
    // Labels are compared exactly, which works because DeclaredCharset returns them in lower case.
    for (const auto& known : kLabels) {
        if (label == known.label) return known.codePage;
    }
    return std::nullopt;
}

// References are decoded first so that the blanks they stand for are folded too: "a&nbsp; b"
// becomes "a b".
std::string CleanTitleText(std::string_view utf8) { return CollapseBlanks(DecodeReferences(utf8)); }

std::string PageTitle(std::string_view page, std::string_view contentType, const Recoder& recode) {
    const std::string_view raw = TitleElementText(page);
    if (raw.empty()) return {};
    std::optional<std::string> utf8;
    if (const std::optional<unsigned> declared = DeclaredCodePage(contentType, page))
        utf8 =
            *declared == kUtf8CodePage ? std::string(raw) : recode(raw, *declared, kUtf8CodePage);
    // Reached without a usable declaration, and also when recoding from the declared code page
    // gave nothing. A pure ASCII title fails the test and is read from the ANSI code page.
    if (!utf8) {
        utf8 = LooksLikeUtf8(raw.data(), raw.size()) ? std::string(raw)
                                                     : recode(raw, kAnsiCodePage, kUtf8CodePage);
    }
    if (!utf8) return {};
    // Cleaning comes before this step because a reference may name a character that the page's own
    // encoding lacks.
    return recode(CleanTitleText(*utf8), kUtf8CodePage, kAnsiCodePage).value_or(std::string());
}

bool HoldsTitleEnd(std::string_view text) {
    // The closing `>` must have arrived too: a text cut inside "</title" or just behind it gives
    // false.
    const std::size_t close = FindTag(text, "</title");
    return close != std::string_view::npos && text.find('>', close) != std::string_view::npos;
}
