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
    const auto outcome = [&request](bool saved, std::string balloonText) {
        return CaptureOutcome{saved, {}, request.Path, kBalloonTitle, std::move(balloonText)};
    };
    try {
        WriteFileWhole(request.Path, content);
    } catch (const std::exception& e) {
        return outcome(false, SaveFailedBalloon(request.Path, ReasonOf(e)));
    }
    if (serviceFailure) return outcome(true, TextKeptBalloon(request.Path, *serviceFailure));
    return outcome(true, TextSavedBalloon(request.Path));
}

std::string LinkName(const FetchedPage& page, const std::string& url) {
    std::string title = PageTitle(page.body, page.contentType, SystemRecode);
    if (title.empty()) title = url;
    return AvoidDeviceName(SanitizeTitle(title));
}

CaptureOutcome LinkSaveWorker(const std::string& url, std::string directory,
                              const PageFetcher& fetch) {
    std::string name;
    const auto path = [&] { return directory + name + ".url"; };  // as far as the worker got
    try {
        name = LinkName(fetch(url, HoldsTitleEnd), url);
        if (!directory.ends_with("\\")) directory += "\\";
        ForceDirectories(directory);  // a failure shows in the write
        WriteFileWhole(path(), "[InternetShortcut]\r\nURL=" + url + "\r\n");
        return {true, name, path(), kBalloonTitle, LinkSavedBalloon(name)};
    } catch (const std::exception& e) {
        return {false, name, path(), kBalloonTitle, SaveFailedBalloon(path(), ReasonOf(e))};
    }
}
