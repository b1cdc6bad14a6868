#pragma once
// The program's windows, created once per test program as the entry creates them.
#include "app/Unit1.h"
#include "dialogs/Unit2.h"
#include "forms/Application.h"
#include "update/Unit3.h"

// Whether the main window was already seen when its making ended, before it was shown.
inline bool& SeenWhenMade() {
    static bool seen = false;
    return seen;
}

// The main window as the start left it, before any test changed it.
struct WindowState {
    int left, top, width, height;
    bool collapsed, alphaBlend, iconEmpty;
    std::string edt2;
};

inline WindowState& FirstVisibleState() {
    static WindowState state{};
    return state;
}

inline int AnswerOk(HWND, const std::string&, const std::string&, UINT) { return IDOK; }

// The start-up version check as with an unreachable server, without the network: these windows
// test everything but the check, which has tests of its own. Under emulated 32-bit Wine a WinHTTP
// request faults on a thread-pool worker and takes the whole test program down.
inline VersionReading NoVersionDocument(const std::string&, double known) { return {known, false}; }

// Runs the interface thread's messages until `done` holds or about `ms` milliseconds (ten
// seconds unless told) have passed.
template <class Condition>
bool PumpUntil(Condition done, int ms = 10000) {
    for (int waited = 0; waited < ms && !done(); waited += 10) {
        forms::App().ProcessMessages();
        Sleep(10);
    }
    return done();
}

// `startUpBoxes` answers the boxes of the start: where the system has no speech platform (as
// under Wine) the window reports that as soon as the square shows.
inline TForm1& StartMainWindow(const forms::MessageBoxHandler& startUpBoxes = AnswerOk) {
    if (!Form1) {
        forms::App().Title = "Talvoren";
        forms::App().Initialize();
        forms::SetMessageBoxHandler(startUpBoxes);
        Form1 = new TForm1;
        // Before the check can start: nothing has run the loop yet.
        Form1->VersionReader = NoVersionDocument;
        SeenWhenMade() = IsWindowVisible(Form1->Handle()) != FALSE;
        forms::App().SetMainForm(Form1);
        Form2 = new TForm2;
        Form3 = new TForm3(*Form1);
        Form1->Show();
        // The start-up box is answered on its own thread, and the version check starts after it:
        // both are over before any test runs, as they are in the program before a user's drop.
        PumpUntil([] { return !Form1->StartUpBoxOpen(); }, 30000);
        forms::App().ProcessMessages();
        forms::SetMessageBoxHandler({});
        FirstVisibleState() = {Form1->Left(),       Form1->Top(),      Form1->Width(),
                               Form1->Height(),     IsCollapsed,       Form1->AlphaBlend(),
                               Form1->img1.Empty(), Form1->edt2.Text()};
    }
    return *Form1;
}

// Runs the interface thread's messages for about `ms` milliseconds.
inline void PumpFor(int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        forms::App().ProcessMessages();
        Sleep(10);
    }
}
