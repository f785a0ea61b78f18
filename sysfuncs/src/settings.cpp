#include "sysfuncs/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "regstore_int.h"
#include "sysfuncs/error.h"
#include "sysfuncs/strings.h"

namespace sysfuncs {
namespace {

// xorshift64* stream: a fixed starting state, re-seeded once per key
// character with the character's code and the stream's next output.
class KeyStream {
  public:
    explicit KeyStream(const std::string& key) {
        for (unsigned char c : key) {
            state_ = (state_ ^ (static_cast<uint64_t>(c) * 0x100000001B3ull)) + NextRaw();
            if (state_ == 0) state_ = kStart;
        }
    }
    unsigned char Next() { return static_cast<unsigned char>(NextRaw() >> 56); }

  private:
    static constexpr uint64_t kStart = 0x9E3779B97F4A7C15ull;
    uint64_t NextRaw() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    uint64_t state_ = kStart;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

const char* RootFileName(PredefinedKey root) {
    switch (root) {
        case HKEY_CLASSES_ROOT:
            return "classes.reg";
        case HKEY_LOCAL_MACHINE:
            return "machine.reg";
        case HKEY_USERS:
            return "users.reg";
        default:
            return "user.reg";
    }
}

constexpr const char* kBranch = "Software\\Brantel";

}  // namespace

// --- CCipher ---------------------------------------------------------------

void CCipher::Shrink() {
    KeyStream ks(key_);
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text_.size() * 2);
    for (unsigned char c : text_) {
        const unsigned char b = c ^ ks.Next();
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    text_ = out;
}

void CCipher::Stretch() {
    if (text_.size() % 2 != 0) return;
    std::string bytes;
    bytes.reserve(text_.size() / 2);
    for (size_t i = 0; i < text_.size(); i += 2) {
        const int hi = HexDigit(text_[i]), lo = HexDigit(text_[i + 1]);
        if (hi < 0 || lo < 0) return;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    KeyStream ks(key_);
    for (auto& c : bytes)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ ks.Next());
    text_ = bytes;
}

// --- CRegistry -------------------------------------------------------------

std::string CRegistry::StoreFolder() {
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        std::string h = home && *home ? home : "";
        if (h.empty()) {
            if (const passwd* pw = ::getpwuid(::getuid())) h = pw->pw_dir;
        }
        base = h + "/.config";
    }
    return base + "/paydesk";
}

std::string CRegistry::StoreFile(PredefinedKey root) {
    return StoreFolder() + "/" + RootFileName(root);
}

namespace {

// A key path is written on a line of its own between "[" and "]".
bool ValidKeyPath(const std::string& path) {
    return !path.empty() && path.find_first_of("\r\n]") == std::string::npos;
}

}  // namespace

long CRegistry::CreateNewKey(const std::string& keyName, PredefinedKey root) {
    if (!ValidKeyPath(keyName)) return ERROR_INVALID_PARAMETER;
    const std::string file = StoreFile(root);
    regstore::WriteLock lock(file);
    regstore::Store store;
    if (long rc = regstore::Load(file, store)) return rc;
    if (regstore::FindKey(store, keyName)) return ERROR_NONE;
    store.keys.push_back(regstore::Key{keyName, {}});
    return regstore::Save(file, store);
}

long CRegistry::SetKeyValue(PredefinedKey root, const std::string& keyName,
                            const std::string& valueName, const Variant& value, RegValueType type) {
    if (type != REG_SZ && type != REG_DWORD) return ERROR_INVALID_PARAMETERS;
    if (!ValidKeyPath(keyName)) return ERROR_INVALID_PARAMETER;
    std::string data;
    try {
        if (type == REG_SZ) {
            data = value.IsNull() ? "" : value.ToString();
        } else {
            const int64_t n = value.ToLong();
            if (n < 0 || n > 0xFFFFFFFFll) return ERROR_INVALID_PARAMETERS;
            data = std::to_string(n);
        }
    } catch (const Error&) {
        return ERROR_INVALID_PARAMETERS;
    }
    const std::string file = StoreFile(root);
    regstore::WriteLock lock(file);
    regstore::Store store;
    if (long rc = regstore::Load(file, store)) return rc;
    regstore::Key* key = regstore::FindKey(store, keyName);
    if (!key) {
        if (!regstore::KeyExists(store, keyName)) return ERROR_BADKEY;
        store.keys.push_back(regstore::Key{keyName, {}});
        key = &store.keys.back();
    }
    regstore::Line* line = regstore::FindValue(*key, valueName);
    if (!line) {
        key->lines.push_back(regstore::Line{});
        line = &key->lines.back();
        line->name = valueName;
    }
    line->raw = false;
    line->type = type;
    line->data = data;
    return regstore::Save(file, store);
}

CRegistry::QueryResult CRegistry::QueryValue(PredefinedKey root, const std::string& keyName,
                                             const std::string& valueName) {
    QueryResult r;
    regstore::Store store;
    if (long rc = regstore::Load(StoreFile(root), store)) {
        r.Error = rc;
        return r;
    }
    regstore::Key* key = regstore::FindKey(store, keyName);
    regstore::Line* line = key ? regstore::FindValue(*key, valueName) : nullptr;
    if (!line) {
        r.Error = ERROR_BADKEY;
        return r;
    }
    if (line->type == REG_SZ)
        r.Value = line->data;
    else if (line->type == REG_DWORD)
        r.Value = static_cast<long long>(std::stoull(line->data));
    else
        r.Error = ERROR_INVALID_PARAMETERS;
    return r;
}

// --- CSettings -------------------------------------------------------------

void CSettings::OpenSettings(const std::string& appName, const std::string& appVersion) {
    appName_ = appName;
    appVersion_ = appVersion;
}

std::string CSettings::KeyPath(const std::string& section) const {
    return std::string(kBranch) + "\\" + appName_ + "\\" + section;
}

Variant CSettings::Read(const std::string& section, const std::string& key) const {
    CRegistry reg;
    auto r = reg.QueryValue(HKEY_CURRENT_USER, KeyPath(section), key);
    if (r.Error != ERROR_NONE) return Variant();
    return r.Value;
}

void CSettings::Write(const std::string& section, const std::string& key,
                      const std::string& value) {
    if (section.empty() || section.find_first_of("\r\n]") != std::string::npos)
        throw Error(5, "CSettings",
                    "Nombre de sección no válido (no puede estar vacío ni contener saltos de "
                    "línea ni \"]\")");
    CRegistry reg;
    const std::string path = KeyPath(section);
    long rc = ERROR_NONE;
    if (reg.QueryValue(HKEY_CURRENT_USER, path, key).Error != ERROR_NONE)
        rc = reg.CreateNewKey(path, HKEY_CURRENT_USER);
    if (rc == ERROR_NONE) rc = reg.SetKeyValue(HKEY_CURRENT_USER, path, key, value, REG_SZ);
    if (rc != ERROR_NONE)
        throw Error(1, "CSettings", "Problemas al gravar Registry :" + std::to_string(rc));
}

std::string CSettings::Scramble(const std::string& text) const {
    CCipher c;
    c.KeyString(appName_);
    c.Text(text);
    c.Shrink();
    return c.Text();
}

std::string CSettings::Unscramble(const std::string& text) const {
    CCipher c;
    c.KeyString(appName_);
    c.Text(text);
    c.Stretch();
    return c.Text();
}

void CSettings::DataBase(const std::string& value) {
    Write("General", "DataBase", "0000" + Scramble(value));
}

std::string CSettings::DataBase() const {
    const Variant v = Read("General", "DataBase");
    if (v.IsEmpty()) return "";
    const std::string s = v.ToString();
    if (s.rfind("0000", 0) == 0) return Unscramble(s.substr(4));
    return s;
}

std::string CSettings::DBPath() const {
    return StripCredentials(DataBase());
}

void CSettings::UserName(const std::string& value) {
    Write("General", "UserName", value);
}

std::string CSettings::UserName() const {
    return Read("General", "UserName").ToString();
}

void CSettings::Secret(const std::string& section, const std::string& key,
                       const std::string& value) {
    Write(section, key, Scramble(value));
}

std::string CSettings::Secret(const std::string& section, const std::string& key) const {
    const Variant v = Read(section, key);
    return v.IsEmpty() ? "" : Unscramble(v.ToString());
}

void CSettings::Password(const std::string& value) {
    Write("General", "Password", Scramble(value));
}

std::string CSettings::Password() const {
    const Variant v = Read("General", "Password");
    return v.IsEmpty() ? "" : Unscramble(v.ToString());
}

void CSettings::SystemDB(const std::string& value) {
    CRegistry reg;
    if (reg.QueryValue(HKEY_CURRENT_USER, kBranch, "SystemDB").Error != ERROR_NONE)
        reg.CreateNewKey(kBranch, HKEY_CURRENT_USER);
    reg.SetKeyValue(HKEY_CURRENT_USER, kBranch, "SystemDB", value, REG_SZ);  // failure ignored
}

std::string CSettings::SystemDB() const {
    CRegistry reg;
    auto r = reg.QueryValue(HKEY_CURRENT_USER, kBranch, "SystemDB");
    return r.Error == ERROR_NONE ? r.Value.ToString() : "";
}

void CSettings::DataBaseType(int value) {
    Write("General", "DataBaseType", std::to_string(value));
}

int CSettings::DataBaseType() const {
    const Variant v = Read("General", "DataBaseType");
    if (v.IsEmpty() || !v.IsNumeric()) return 2;
    try {
        return static_cast<int>(v.ToLong());
    } catch (const Error&) {
        return 2;
    }
}

void CSettings::ResourcePath(const std::string& value) {
    Write("General", "ResourcePath", value);
}

Variant CSettings::ResourcePath() const {
    const Variant v = Read("General", "ResourcePath");
    if (v.IsEmpty()) return v;
    std::string s = v.ToString();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

Variant CSettings::GetSettings(const std::string& section, const std::string& key,
                               const Variant& def) const {
    const Variant v = Read(section, key);
    return v.IsEmpty() ? def : v;
}

void CSettings::SaveSettings(const std::string& section, const std::string& key,
                             const Variant& value) {
    Write(section, key, value.IsNull() ? "" : value.ToString());
}

}  // namespace sysfuncs
