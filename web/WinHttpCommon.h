#pragma once
// What the program's WinHTTP clients share: handle holders, URL parts, and the choice of
// proxy, so that they reach the web as the user's system settings say, as browsers do.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace web {

struct InternetCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// Strings that WinHTTP allocates for the caller to free.
struct GlobalFreer {
    void operator()(wchar_t* memory) const { GlobalFree(memory); }
};
using GlobalString = std::unique_ptr<wchar_t, GlobalFreer>;

struct UrlParts {
    std::wstring host;
    INTERNET_PORT port;
    std::wstring object;  // path and query; the fragment is not sent
    bool secure;
};

// The parts of an absolute http or https URL; nothing when WinHTTP cannot read it, with
// GetLastError telling why.
inline std::optional<UrlParts> CrackUrl(const std::wstring& url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
        return std::nullopt;
    }
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    object.resize(std::min(object.find(L'#'), object.size()));
    if (object.empty()) object = L"/";
    return UrlParts{std::wstring(parts.lpszHostName, parts.dwHostNameLength), parts.nPort,
                    std::move(object), parts.nScheme == INTERNET_SCHEME_HTTPS};
}

// How a session reaches the web: WinHTTP's access type and, for a named proxy,
// the proxy and its bypass list.
struct ProxyChoice {
    DWORD access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    GlobalString proxy;
    GlobalString bypass;
};

// Opens a session of the caller's kind (user agent, time-outs) that reaches the web as the
// choice says; throws what the caller throws for a failure.
using SessionOpener = std::function<InternetHandle(const ProxyChoice&)>;

// What the auto-configuration (detected, or the script at scriptUrl) names for
// the URL; nothing when it cannot be found or run.
inline std::optional<ProxyChoice> AutoProxyFor(const std::wstring& url,
                                               const SessionOpener& openSession, bool autoDetect,
                                               const wchar_t* scriptUrl) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (scriptUrl) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptUrl;
    }
    options.fAutoLogonIfChallenged = TRUE;
    const InternetHandle lookup = openSession(ProxyChoice{WINHTTP_ACCESS_TYPE_NO_PROXY});
    WINHTTP_PROXY_INFO found{};
    if (!WinHttpGetProxyForUrl(lookup.get(), url.c_str(), &options, &found)) return std::nullopt;
    return ProxyChoice{found.dwAccessType, GlobalString(found.lpszProxy),
                       GlobalString(found.lpszProxyBypass)};
}

// Makes the request follow no redirect by itself and leave no connection behind: under Wine,
// a kept-alive connection goes to a pool that every later request of the process to that host
// draws from, whatever its session, and a POST on a connection that has already carried an
// exchange, its head and body written apart, waits some 40 ms for the peer's delayed
// acknowledgement. False when WinHTTP refused, with GetLastError telling why.
inline bool MakeOneShot(HINTERNET request) {
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    return WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features) &&
           WinHttpAddRequestHeaders(request, L"Connection: close", static_cast<DWORD>(-1),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
}

// Browsers never send loopback traffic through a proxy; a local service lives there.
inline bool IsLoopback(std::wstring_view host) {
    return _wcsicmp(std::wstring(host).c_str(), L"localhost") == 0 || host.starts_with(L"127.") ||
           host == L"::1" || host == L"[::1]";
}

// The proxy of the user's system settings for the URL on host, as browsers choose it:
// none for loopback, else what the auto-configuration names when it is on and
// answers, else the named proxy, else WinHTTP's own default configuration.
inline ProxyChoice UserProxyFor(const std::wstring& url, std::wstring_view host,
                                const SessionOpener& openSession) {
    if (IsLoopback(host)) return {WINHTTP_ACCESS_TYPE_NO_PROXY};
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
    const GlobalString scriptUrl(config.lpszAutoConfigUrl);
    ProxyChoice named{WINHTTP_ACCESS_TYPE_NAMED_PROXY, GlobalString(config.lpszProxy),
                      GlobalString(config.lpszProxyBypass)};
    if (config.fAutoDetect || scriptUrl) {
        if (auto found = AutoProxyFor(url, openSession, config.fAutoDetect, scriptUrl.get())) {
            return std::move(*found);
        }
    }
    return named.proxy ? std::move(named) : ProxyChoice{};
}

}  // namespace web
