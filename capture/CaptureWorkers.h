#pragma once
// The blocking halves of a capture, run on worker threads. They touch no window and no shared
// state: each works on its own copies and returns what the interface thread is to show.
#include <functional>
#include <string>

#include "capture/CaptureState.h"
#include "web/FetchedPage.h"

// The web calls a worker makes, passed in so that the interface decides where they go. A page
// is fetched until `stop` holds (see FetchPage).
using TextConverter = std::function<std::string(const std::string& text)>;
using PageFetcher = std::function<FetchedPage(const std::string& url, StopRule stop)>;

struct CaptureOutcome {
    bool saved = false;
    std::string name;  // links: the shortcut's base name
    std::string path;  // the file written, or the one that could not be
    std::string balloonTitle;
    std::string balloonText;
};

// Sends the request's text, its lines joined, to the rewriting service and writes the reply as
// lines to request.Path. Never throws: a failure comes back as its balloon.
CaptureOutcome TextSaveWorker(const TMsgRecord2& request, const TextConverter& convert);

// Fetches the page until its title has ended, names the shortcut after the title (the URL when
// it has none) and writes it into `directory`, created with its parents when missing. Never
// throws.
CaptureOutcome LinkSaveWorker(const std::string& url, std::string directory,
                              const PageFetcher& fetch);

// The shortcut's base name for a fetched page: its title (see PageTitle), else the URL;
// cleaned of the characters file names may not hold, cut to 80 units.
std::string LinkName(const FetchedPage& page, const std::string& url);
