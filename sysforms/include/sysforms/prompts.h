// The message, input and file boxes that the dialogs and windows show, behind
// one small interface so that a test can answer them. The default shows the
// toolkit's own boxes over the active window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sysforms {

enum class Icon { kNone, kInformation, kWarning, kError, kQuestion };
// kYesNoHelp: Yes and No with No the default, and a Help button that opens
// the help book at the message's help context without closing the box.
enum class Buttons { kOk, kYesNo, kYesNoHelp };
enum class Answer { kOk, kYes, kNo };

// What a file box offers.
struct FileBox {
    std::string title;
    std::string start;   // the text the name field starts with
    std::string filter;  // "Description (*.ext)|*.ext" pairs separated by "|"
    bool mustExist = false;
    bool overwritePrompt = false;  // save boxes: ask before replacing a file
};

class Prompts {
  public:
    virtual ~Prompts() = default;
    // A message box; returns the button pressed (kOk for an Ok box).
    virtual Answer Message(const std::string& text, const std::string& title, Icon icon,
                           Buttons buttons = Buttons::kOk, int helpContext = 0);
    // An input box; nothing when cancelled.
    virtual std::optional<std::string> Input(const std::string& prompt, const std::string& title,
                                             const std::string& initial);
    // An input box whose text is not shown (a password); nothing when
    // cancelled.
    virtual std::optional<std::string> Secret(const std::string& prompt, const std::string& title);
    // The platform's open or save file box; nothing when cancelled.
    virtual std::optional<std::string> OpenFile(const FileBox& box);
    virtual std::optional<std::string> SaveFile(const FileBox& box);
    // The system's warning sound.
    virtual void Beep();
};

// The boxes in use.
Prompts& CurrentPrompts();
// Puts `prompts` in use (nullptr: the toolkit's own boxes again); the caller
// keeps it alive while it is in use.
void SetPrompts(Prompts* prompts);

// What opens the help book at a context (the program sets it).
void SetHelpOpener(std::function<void(int)> open);

// The name filter of a file box in the toolkit's form: "A (*.x)|*.x" becomes
// "A (*.x)"; several pairs become lines.
std::vector<std::string> FilterLines(const std::string& filter);

}  // namespace sysforms
