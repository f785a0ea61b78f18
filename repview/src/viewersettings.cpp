/*
 * Reads and writes the viewer settings of one module, with the "Startup" section standing in for
 * keys the module lacks. GetInt and GetYes ask Get with an empty default, so an empty answer gives
 * the caller's default.
 */
#include "repview/viewersettings.h"

#include "sysfuncs/settings.h"
#include "sysfuncs/strings.h"

namespace repview {

namespace {

constexpr const char* kStartup = "Startup";

sysfuncs::CSettings Store() {
    sysfuncs::CSettings s;
    s.OpenSettings(CViewerSettings::kApplication, "1.0");
    return s;
}

}  // namespace

CViewerSettings::CViewerSettings(const std::string& module)
    : module_(module.empty() ? kStartup : module) {}

std::string CViewerSettings::Get(const std::string& key, const std::string& def) const {
    const sysfuncs::CSettings s = Store();
    sysfuncs::Variant v = s.GetSettings(module_, key);
    if (v.IsEmpty()) v = s.GetSettings(kStartup, key);
    return v.IsEmpty() ? def : v.ToString();
}

int CViewerSettings::GetInt(const std::string& key, int def) const {
    const sysfuncs::Variant v(Get(key, ""));
    if (!v.IsNumeric()) return def;
    // The cast drops the fraction, so "9.7" gives 9.
    return static_cast<int>(v.ToDouble());
}

bool CViewerSettings::GetYes(const std::string& key, bool def) const {
    const std::string v = Get(key, "");
    if (v.empty()) return def;
    // The comparison is exact, so "no" also counts as yes.
    return v != "No";
}

void CViewerSettings::Save(const std::string& key, const std::string& value) {
    Store().SaveSettings(module_, key, value);
}

}  // namespace repview
