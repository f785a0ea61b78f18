#include "session.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "payengine/fechas.h"
#include "payengine/update.h"
#include "sysfuncs/error.h"
#include "sysfuncs/settings.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/textfile.h"

namespace paycli {

namespace fs = std::filesystem;

std::string InstalledResources() {
    return sysfuncs::InstalledDataFolder(PAYCLI_SOURCE_RESOURCES);
}

std::string Resources(const Args& a) {
    std::string dir = a.Option("resources");
    if (dir.empty()) {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        const fs::path base = data && *data   ? fs::path(data)
                              : home && *home ? fs::path(home) / ".local" / "share"
                                              : fs::temp_directory_path();
        const fs::path own = base / "paydesk" / "recursos";
        // The factory copies follow the installed program (a new version's
        // form files arrive); the user's own files are never touched.
        if (!sysfuncs::RefreshFactoryCopies((fs::path(InstalledResources()) / "Default").string(),
                                            (own / "Default").string()))
            throw sysfuncs::Error(75, "paycli",
                                  "No se pudo preparar la carpeta de recursos: " + own.string());
        dir = own.string();
    }
    if (!fs::exists(fs::path(dir) / "Default"))
        throw sysfuncs::Error(76, "paycli", "La carpeta de recursos no tiene Default/: " + dir);
    sysfuncs::CSettings s;
    s.OpenSettings("paydesk", "6.0");
    s.ResourcePath(dir);
    return dir;
}

std::string AccountPassword() {
    if (const char* env = std::getenv("PAYDESK_UPWD")) return env;
    if (!::isatty(STDIN_FILENO)) return "";
    return AskSecret("Contraseña de la cuenta: ");
}

std::string AskSecret(const std::string& prompt) {
    std::string secret;
    termios old{};
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::cerr << prompt << std::flush;
    }
    std::getline(std::cin, secret);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::cerr << "\n";
    }
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    return secret;
}

std::string ConnectString(const Args& a, const std::string& db) {
    const std::string user = a.Option("user");
    if (db.rfind("ODBC;", 0) == 0 || db.rfind("odbc;", 0) == 0) {
        if (user.empty()) return db;
        std::string c = db;
        if (!c.empty() && c.back() != ';') c += ';';
        return c + "UID=" + user + ";PWD=" + AccountPassword() + ";";
    }
    const std::string password = a.Option("password");
    std::string c = password.empty() ? db : db + ";PWD=" + password;
    if (!user.empty()) c += ";USER=" + user + ";UPWD=" + AccountPassword();
    return c;
}

std::shared_ptr<payengine::CInit> Open(const Args& a, bool anyVersion) {
    if (a.positional.empty()) throw sysfuncs::Error(5, "paycli", "Falta la base de datos");
    Resources(a);
    auto init = std::make_shared<payengine::CInit>();
    if (a.Has("workgroup")) init->Workgroup(a.Option("workgroup"));
    init->SetInit("paydesk", "6.0", ConnectString(a, a.positional[0]));
    if (a.right >= 0) {
        // The right of the desktop option the command matches.
        try {
            init->AccessOpcion(a.right);
        } catch (const sysfuncs::Error& e) {
            throw sysfuncs::Error(e.Number(), "paycli",
                                  "La cuenta no tiene derecho a la opción " +
                                      std::to_string(a.right) + " (" + a.rightTitle +
                                      "): " + e.Description());
        }
    }
    if (!anyVersion) {
        payengine::CUpdate u;
        u.INIT(init);
        if (u.NeedUpdate())
            throw sysfuncs::Error(
                3343, "paycli",
                "La empresa tiene la versión " + std::to_string(u.DataBaseVersion()) +
                    " de la base de datos y el programa la " + std::to_string(u.ProgramVersion()) +
                    ": actualícela con 'paycli upgrade " + a.positional[0] + "'");
    }
    return init;
}

std::string PayForm(const Args& a, payengine::CInit& init, bool required) {
    if (!a.Has("pay-form")) {
        if (required) throw UsageError("falta --pay-form (la forma de pago: q, s...)");
    }
    const std::string wanted = a.Option("pay-form", "q");
    std::string there;
    auto rs = init.DBO().OpenRS("SELECT ID, Periodo FROM " + init.GLB().TblProc() + " ORDER BY ID",
                                sysfuncs::dbOpenForwardOnly);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const std::string name = sysfuncs::Trim(rs->Fields(1).ToString());
        const std::string letter = payengine::PayFormLetter(sysfuncs::Variant(name));
        if (!wanted.empty() &&
            (sysfuncs::EqualsNoCase(wanted, letter) || sysfuncs::StartsWithNoCase(name, wanted)))
            return letter;
        there += (there.empty() ? "" : ", ") + letter + " (" + name + ")";
    }
    throw UsageError("--pay-form " + wanted + ": la empresa no tiene esa forma de pago; tiene " +
                     (there.empty() ? "ninguna" : there));
}

std::shared_ptr<sysfuncs::ProgressBar> Progress() {
    if (::isatty(STDERR_FILENO)) return std::make_shared<sysfuncs::TerminalProgressBar>(stderr);
    return nullptr;
}

std::string ResourceFile(const std::string& resources, const std::string& name) {
    const std::string path = (fs::path(resources) / name).string();
    sysfuncs::EnsureFromFactoryCopy(path, "paycli");
    return path;
}

}  // namespace paycli
