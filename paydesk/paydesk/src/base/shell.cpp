#include "paydesk/shell.h"

#include <cctype>
#include <cstdlib>

#include "sysfuncs/database.h"
#include "sysfuncs/strings.h"

namespace paydesk {

CommandLine ParseCommandLine(const std::vector<std::string>& words, int limit) {
    CommandLine out;
    const size_t n = std::min(words.size(), static_cast<size_t>(std::max(limit, 0)));
    for (size_t i = 0; i < n; ++i) {
        const std::string& w = words[i];
        const bool numeric = !w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char c) {
            return std::isdigit(c);
        });
        if (numeric && w.size() < 9) {
            out.function = std::atoi(w.c_str());
        } else if (sysfuncs::Upper(w) == "-DB" && i + 1 < n) {
            std::string db = words[++i];
            if (db.size() >= 2 && db.front() == '"' && db.back() == '"')
                db = db.substr(1, db.size() - 2);
            out.dataBase = db;
        }
    }
    return out;
}

std::string ChooseDataBase(const CommandLine& line, int kind, const std::string& stored) {
    if (!line.dataBase) return stored;
    if (kind == sysfuncs::cmUseAccess) return *line.dataBase;
    if (line.dataBase->find_first_of(";={}") != std::string::npos)
        throw sysfuncs::Error(5, "paydesk",
                              "El nombre de la base de datos no es válido: " + *line.dataBase);
    sysfuncs::CODBCConnectParts parts;
    parts.Connect(stored);
    parts.DataBase(*line.dataBase);
    return parts.Connect();
}

std::optional<std::pair<int, int>> FunctionMenu(int n) {
    if (n >= 1 && n <= 5) return std::pair{2, n - 1};
    if (n == 6 || n == 7) return std::pair{3, n + 4};
    if (n == 8) return std::pair{3, 1};
    if (n >= 9 && n <= 13) return std::pair{3, n + 11};
    if (n == 14) return std::pair{3, 3};
    if (n >= 15 && n <= 19) return std::pair{4, n - 15};
    if (n == 20) return std::pair{3, 4};
    if (n == 21) return std::pair{3, 25};
    return std::nullopt;
}

std::string StatusText(const std::vector<std::pair<std::string, long>>& payForms) {
    std::string out;
    for (const auto& [name, s] : payForms) {
        if (s < 10) continue;
        if (!out.empty()) out += "\r\n";
        out += s > 1000 ? name + " esta en FIN de año " + std::to_string(s)
                        : name + " esta en FIN de mes " + std::to_string(s / 10);
    }
    return out;
}

}  // namespace paydesk
