// The viewer's remembered choices per report kind ("module"): each key is
// read from the module's section, else from section "Startup", else its
// default; writes go to the module's section.
#pragma once

#include <string>

namespace repview {

class CViewerSettings {
  public:
    // The application title the settings are kept under.
    static constexpr const char* kApplication = "repview";

    // `module` "" means "Startup".
    explicit CViewerSettings(const std::string& module);
    const std::string& Module() const { return module_; }

    // The value of a key by the fallback rule; `def` when stored nowhere.
    std::string Get(const std::string& key, const std::string& def) const;
    // An integer key; `def` when stored nowhere or not a number.
    int GetInt(const std::string& key, int def) const;
    // A Yes/No key: anything stored other than "No" is yes.
    bool GetYes(const std::string& key, bool def) const;
    // Stores a key in the module's section. Raises Error 1 on failure.
    void Save(const std::string& key, const std::string& value);

  private:
    std::string module_;
};

}  // namespace repview
