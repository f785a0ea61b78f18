#include "sysfuncs/textfile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sysfuncs/error.h"
#include "sysfuncs/textcodec.h"

namespace sysfuncs {

bool ReadTextFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    text = DecodeTextFile(ss.str());
    return true;
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
    std::string text;
    if (!ReadTextFile(path, text)) return false;
    lines.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return true;
}

std::string FactoryCopyPath(const std::string& path) {
    const size_t cut = path.find_last_of("/:");
    return cut == std::string::npos ? "Default/" + path
                                    : path.substr(0, cut + 1) + "Default/" + path.substr(cut + 1);
}

void EnsureFromFactoryCopy(const std::string& path, const std::string& source) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return;
    const std::string factory = FactoryCopyPath(path);
    if (!std::filesystem::exists(factory, ec))
        throw Error(2, source, "No existe el archivo: " + factory);
    std::filesystem::copy_file(factory, path, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) throw Error(2, source, "No se puede copiar el archivo: " + factory);
}

bool RefreshFactoryCopies(const std::string& installedDefault, const std::string& ownDefault) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::equivalent(installedDefault, ownDefault, ec)) return true;
    fs::create_directories(ownDefault, ec);
    fs::copy(installedDefault, ownDefault,
             fs::copy_options::recursive | fs::copy_options::update_existing, ec);
    return !ec;
}

std::string InstalledDataFolder(const std::string& fallback) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed = exe.parent_path().parent_path() / "share" / "paydesk";
        if (fs::exists(installed / "Default", ec)) return installed.string();
    }
    return fallback;
}

}  // namespace sysfuncs
