#pragma once
// The start-up version check: the version document from the maker's web server, and the
// announcement of a newer version with the update dialog.
#include <functional>
#include <string>

#include "forms/Form.h"
#include "update/RunningVersion.h"
#include "win/Worker.h"

// The last version the version document named in this run; 0 until one was read.
extern double ServerVersion;

// "http://" + UpdateHost + "/drelmont/setxml.asp".
std::string VersionDocumentUrl();

// Walks the document element's direct children of the XML document in documentBytes (any
// encoding its declaration names), parsed by MSXML. Each child named exactly "banben" must hold
// exactly one text or CDATA node with a number written with decimalSeparator; the number is
// stored in serverVersion at once, so that the last one counts. Throws std::runtime_error when
// the document does not parse, has no document element, or holds a document type or names a
// schema (nothing outside the bytes is fetched, no entity expanded), and at the first "banben"
// that is unusable (those before it stay stored). Without a "banben" child serverVersion is
// untouched.
void ReadServerVersion(const std::string& documentBytes, char decimalSeparator,
                       double& serverVersion);

// The announcement's text (ANSI): the question, the new and the current version in the general
// number format, and the invitation, joined by line feed then carriage return.
std::string AnnouncementText(double serverVersion, double currentVersion, char decimalSeparator);

// The balloon title of the announcement.
inline constexpr char kAnnouncementTitle[] = "提     示";

// Shows a tray balloon: title, text.
using BalloonSender = std::function<void(const std::string& title, const std::string& text)>;

// What one read of the version document found: the version it leaves (the one known before
// when the document names none), and whether the read got through the whole document.
struct VersionReading {
    double serverVersion;
    bool complete;
};

// Fetches the version document at url (3 s for each wait, 10 s in all, at most 64 KiB) and
// reads it with the user's decimal separator, starting from knownVersion. Blocks; touches no
// shared state, so a worker may call it. Never throws: a failure, a longer or slower document
// too, gives an incomplete reading.
VersionReading ReadVersionDocument(const std::string& url, double knownVersion) noexcept;

// Interface thread: stores the reading's version in ServerVersion and, when the reading is
// complete and the version above 0 and above CurrentVersion, sends the announcement balloon and
// shows updateDialog modally until it is closed. Never throws.
void AnnounceNewerVersion(const VersionReading& reading, const BalloonSender& balloon,
                          forms::Form& updateDialog) noexcept;

// Reads the version document at a url, starting from a known version: ReadVersionDocument, or
// a test's stand-in that keeps the program's windows off the network.
using VersionDocumentReader =
    std::function<VersionReading(const std::string& url, double knownVersion)>;

// Starts the check on one of `workers` and returns at once, so that no server holds the window;
// the reading comes back to the interface thread with the workers' results and is announced
// there. The dialog must live as long as the workers deliver.
void CheckForNewVersion(win::Workers& workers, BalloonSender balloon, forms::Form& updateDialog,
                        VersionDocumentReader read = ReadVersionDocument);
