// The desktop program as a whole: start-up, the quit routine, the
// single-function mode, the help book and the busy state. Screens reach the
// main window through FMain::Instance().
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace paydesk {

// Runs the start-up sequence over the command-line words (the program's
// arguments, without its name); true when a window is up and the event loop
// must run.
bool Main(const std::vector<std::string>& words);

// Ends the program at once, from anywhere (nested dialogs and progress
// loops included): the engine context is released first, so an open
// transaction rolls back.
void EndProgram();
// Puts another quit routine in place (tests); an empty one restores the
// real one.
void SetEndProgram(std::function<void()> handler);

// True when the command line named one function: its screen is the only
// window, and closing it ends the program.
bool SingleFunctionMode();
void SingleFunctionMode(bool on);

// The help book: the resource folder's "Paydesk.html" (its Default copy
// when the folder has none of its own).
std::string HelpFile();
// Opens the help window at the anchor of a help context number.
void OpenHelp(int context);

// While an object lives the application is busy: windows other than the
// progress window get no keyboard or mouse input, and the main window
// refuses to close or open another company.
class Busy {
  public:
    Busy();
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    static bool Active();
};

}  // namespace paydesk
