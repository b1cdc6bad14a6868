#include "capture/CaptureWorkers.h"

#include <exception>

#include "capture/CaptureText.h"
#include "capture/FileOutput.h"
#include "capture/Naming.h"
#include "capture/PageTitle.h"
#include "capture/PageTitleRecoder.h"

CaptureOutcome TextSaveWorker(const TMsgRecord2& request, const TextConverter& convert) {
    try {
        std::string reply = convert(RemoveCrLfPairs(request.Text));
        WriteFileWhole(request.Path, JoinLinesCrLf(SplitReplyLines(reply)));
        return {true, {}, kBalloonTitle, TextSavedBalloon(request.Path)};
    } catch (const std::exception& e) {
        return {false, {}, kBalloonTitle, SaveFailedBalloon(request.Path, e.what())};
    }
}

std::string LinkName(const FetchedPage& page, const std::string& url) {
    std::string title = PageTitle(page.body, page.contentType, SystemRecode);
    if (title.empty()) title = url;
    return AvoidDeviceName(SanitizeTitle(title));
}

CaptureOutcome LinkSaveWorker(const std::string& url, std::string directory, const PageFetcher& fetch) {
    std::string name;
    try {
        name = LinkName(fetch(url), url);
        if (!directory.ends_with("\\")) directory += "\\";
        ForceDirectories(directory);  // a failure shows in the write
        WriteFileWhole(directory + name + ".url", "[InternetShortcut]\r\nURL=" + url + "\r\n");
        return {true, name, kBalloonTitle, LinkSavedBalloon(name)};
    } catch (const std::exception& e) {
        return {false, name, kBalloonTitle, SaveFailedBalloon(directory + name + ".url", e.what())};
    }
}
