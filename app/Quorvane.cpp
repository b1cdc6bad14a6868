// The program entry: one instance, the program's windows in their order, the message loop.
#include <windows.h>

#include <clocale>

#include "app/SingleInstance.h"
#include "app/Unit1.h"
#include "capture/FileOutput.h"
#include "dialogs/Saveiniset.h"
#include "dialogs/Unit2.h"
#include "forms/Application.h"
#include "update/Unit3.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Narrow file names (zip entries among them) convert through the system's code page.
    std::setlocale(LC_CTYPE, "");
    forms::Application& app = forms::App();
    app.Title = "Talvoren";
    if (!AcquireSingleInstance()) return 0;
    app.Initialize();
    bool created = app.Guard([] {
        Form1 = new TForm1;
        forms::App().SetMainForm(Form1);
        Form2 = new TForm2;
        Form3 = new TForm3(*Form1);
        Form4 = new TForm4;
    });
    if (!created) return 1;
    app.Run(*Form1);
    // No worker starts or reports any more; those still running are left to the end below.
    Form1->StopWorkers();
    // The next start need not wait for this one's last write, which ends first (no temporary
    // is left behind) unless it is stuck: then it is given up.
    ReleaseSingleInstance();
    StopFileWrites();
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;
    // Workers still running (win/Worker.h) end here, without their file or balloon: the process
    // ends before anything they share is torn down.
    ExitProcess(0);
}
