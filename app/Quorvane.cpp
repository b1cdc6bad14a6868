// The program entry: one instance, the program's windows in their order, the message loop.
#include <windows.h>

#include "app/SingleInstance.h"
#include "app/Unit1.h"
#include "dialogs/Saveiniset.h"
#include "dialogs/Unit2.h"
#include "forms/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    forms::Application& app = forms::App();
    app.Title = "Talvoren";
    if (!AcquireSingleInstance()) return 0;
    app.Initialize();
    bool created = app.Guard([] {
        Form1 = new TForm1;
        forms::App().SetMainForm(Form1);
        Form2 = new TForm2;
        Form4 = new TForm4;
    });
    if (!created) return 1;
    app.Run(*Form1);
    delete Form4;
    delete Form2;
    delete Form1;
    // Capture workers still running end here, without their file or balloon: the process ends
    // before anything they share is torn down.
    ExitProcess(0);
}
