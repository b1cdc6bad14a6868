#include "capture/CaptureWorkers.h"

#include <exception>
#include <optional>
#include <utility>

#include "capture/CaptureText.h"
#include "capture/FileOutput.h"
#include "capture/Naming.h"
#include "capture/PageTitle.h"
#include "capture/PageTitleRecoder.h"

// A text the service cannot rewrite is kept as dropped rather than lost. The text sent is gone
// before the reply is made into lines: a large capture is never held three times over.
CaptureOutcome TextSaveWorker(const TMsgRecord2& request, const TextConverter& convert) {
    std::optional<std::string> serviceFailure;
    std::string content;
    try {
        content = convert(JoinedLines(*request.Text));
    } catch (const std::exception& e) {
        serviceFailure = e.what();
        content = EveryLineEndedByCrLf(*request.Text);
    }
    if (!serviceFailure) content = ReplyLines(std::move(content));
    try {
        WriteFileWhole(request.Path, content);
    } catch (const std::exception& e) {
        return {false, {}, kBalloonTitle, SaveFailedBalloon(request.Path, ReasonOf(e))};
    }
    if (serviceFailure)
        return {true, {}, kBalloonTitle, TextKeptBalloon(request.Path, *serviceFailure)};
    return {true, {}, kBalloonTitle, TextSavedBalloon(request.Path)};
}

std::string LinkName(const FetchedPage& page, const std::string& url) {
    std::string title = PageTitle(page.body, page.contentType, SystemRecode);
    if (title.empty()) title = url;
    return AvoidDeviceName(SanitizeTitle(title));
}

CaptureOutcome LinkSaveWorker(const std::string& url, std::string directory,
                              const PageFetcher& fetch) {
    std::string name;
    try {
        name = LinkName(fetch(url), url);
        if (!directory.ends_with("\\")) directory += "\\";
        ForceDirectories(directory);  // a failure shows in the write
        WriteFileWhole(directory + name + ".url", "[InternetShortcut]\r\nURL=" + url + "\r\n");
        return {true, name, kBalloonTitle, LinkSavedBalloon(name)};
    } catch (const std::exception& e) {
        return {false, name, kBalloonTitle,
                SaveFailedBalloon(directory + name + ".url", ReasonOf(e))};
    }
}
