#pragma once
// Formats that Wine's bridge (Wine 8, winex11's XDND) offered for real drags out of X programs
// onto a window registered for drops, recorded with DropProbe --formats: names and order as
// enumerated, each block's bytes in hex as GetData handed it out. Blocks that hold no text are
// cut to 32 bytes (the walk never reads them). "CF_13" is CF_UNICODETEXT: the bridge lists one
// for each X text target (Firefox: "text/plain", "UTF8_STRING", "STRING"), but GetData hands
// out the first one's block for all of them.
#include <vector>

struct BridgeFormat {
    const char* name;  // the registered name, or CF_n for a standard format
    const char* hex;
};

// Firefox ESR 153, a two-line paragraph (浏览器标题, 浏览器正文) selected.
const std::vector<BridgeFormat> kFirefoxText = {
    {"text/_moz_htmlcontext",
     "3c00680074006d006c003e003c0062006f00640079003e003c00700020006900"},  // cut
    {"text/_moz_htmlinfo", "30002c003000"},
    {"HTML Format", "56657273696f6e3a302e390a537461727448544d4c3a30303030303030313030"},  // cut
    {"CF_13",
     "e600b5008f00e800a7008800e5009900a800e600a0008700e900a20098000d000a00e600b5008f00e800a7008800e"
     "5009900a800e600ad00a300e600960087000000"},
    {"text/plain;charset=utf-8", "e6b58fe8a788e599a8e6a087e9a2980ae6b58fe8a788e599a8e6ada3e69687"},
    {"CF_13",
     "e600b5008f00e800a7008800e5009900a800e600a0008700e900a20098000d000a00e600b5008f00e800a7008800e"
     "5009900a800e600ad00a300e600960087000000"},
    {"CF_13",
     "e600b5008f00e800a7008800e5009900a800e600a0008700e900a20098000d000a00e600b5008f00e800a7008800e"
     "5009900a800e600ad00a300e600960087000000"},
};

// Firefox ESR 153, the link 打开新闻页面 to http://127.0.0.1:1/news.html.
const std::vector<BridgeFormat> kFirefoxLink = {
    {"text/x-moz-url",
     "68007400740070003a002f002f003100320037002e0030002e0030002e0031003a0031002f006e006500770073002"
     "e00680074006d006c000a005362005fb065fb9575986297"},
    {"_NETSCAPE_URL",
     "687474703a2f2f3132372e302e302e313a312f6e6577732e68746d6c0ae68993e5bc80e696b0e997bbe9a1b5e99da"
     "2"},
    {"text/x-moz-url-data",
     "68007400740070003a002f002f003100320037002e0030002e0030002e0031003a0031002f006e006500770073002"
     "e00680074006d006c00"},
    {"text/x-moz-url-desc", "5362005fb065fb9575986297"},
    {"application/x-moz-custom-clipdata",
     "000000010000001a74006500780074002f007500720069002d006c0069007300"},  // cut
    {"text/_moz_htmlcontext",
     "3c00680074006d006c003e003c0062006f00640079003e003c002f0062006f00"},  // cut
    {"text/_moz_htmlinfo", "30002c003000"},
    {"HTML Format", "56657273696f6e3a302e390a537461727448544d4c3a30303030303030313030"},  // cut
    {"CF_13",
     "68007400740070003a002f002f003100320037002e0030002e0030002e0031003a0031002f006e006500770073002"
     "e00680074006d006c000000"},
    {"text/plain;charset=utf-8", "687474703a2f2f3132372e302e302e313a312f6e6577732e68746d6c"},
    {"CF_13",
     "68007400740070003a002f002f003100320037002e0030002e0030002e0031003a0031002f006e006500770073002"
     "e00680074006d006c000000"},
    {"CF_13",
     "68007400740070003a002f002f003100320037002e0030002e0030002e0031003a0031002f006e006500770073002"
     "e00680074006d006c000000"},
};

// Chromium 156, the same paragraph selected.
const std::vector<BridgeFormat> kChromiumText = {
    {"CF_13", "4f6dc8896856076898980d000a004f6dc8896856636b87650000"},
    {"CF_13", "4f6dc8896856076898980d000a004f6dc8896856636b87650000"},
    {"CF_13", "4f6dc8896856076898980d000a004f6dc8896856636b87650000"},
    {"HTML Format", "56657273696f6e3a302e390a537461727448544d4c3a30303030303030313030"},  // cut
    {"chromium/x-renderer-taint", "687474703a2f2f3132372e302e302e313a3332383531"},
    {"chromium/x-drag-id", "3438334339323345393133454146393437443132333644463531384645393739"},
};

// Mousepad 0.5.10 (GTK 3), both lines of a file selected.
const std::vector<BridgeFormat> kMousepadText = {
    {"GTK_TEXT_BUFFER_CONTENTS", "10034c0e08560000"},
    {"application/x-gtk-text-buffer-rich-text",
     "47544b54455854425546464552434f4e54454e54532d3030303100000067203c"},  // cut
    {"CF_13", "167f918f6856076898980d000a00167f918f6856636b87650d000a000000"},
    {"CF_13", "167f918f6856076898980d000a00167f918f6856636b87650d000a000000"},
    {"CF_13", "167f918f6856076898980d000a00167f918f6856636b87650d000a000000"},
    {"CF_13", "167f918f6856076898980d000a00167f918f6856636b87650d000a000000"},
    {"text/plain;charset=utf-8",
     "e7bc96e8be91e599a8e6a087e9a2980d0ae7bc96e8be91e599a8e6ada3e696870d0a"},
    {"CF_13", "167f918f6856076898980d000a00167f918f6856636b87650d000a000000"},
};
