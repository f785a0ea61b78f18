// Per-user settings: a hierarchical store of keys and named values, the
// scrambler for secrets kept in it, and the settings of the programs.
#pragma once

#include <cstdint>
#include <string>

#include "sysfuncs/variant.h"

namespace sysfuncs {

// Roots of the store.
enum PredefinedKey : uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
};

enum RegValueType : int { REG_SZ = 1, REG_DWORD = 4 };

enum RegResult : long {
    ERROR_NONE = 0,
    ERROR_BADDB = 1,
    ERROR_BADKEY = 2,
    ERROR_CANTOPEN = 3,
    ERROR_CANTREAD = 4,
    ERROR_CANTWRITE = 5,
    ERROR_OUTOFMEMORY = 6,
    ERROR_INVALID_PARAMETER = 7,
    ERROR_ACCESS_DENIED = 8,
    ERROR_INVALID_PARAMETERS = 87,
    ERROR_NO_MORE_ITEMS = 259,
};

// Keyed stream scrambler for texts kept in the settings store. The same key
// always gives the same stream; scrambled text is upper-case hexadecimal,
// two digits per byte.
class CCipher {
  public:
    // Sets the key (the application name) that seeds the stream.
    void KeyString(const std::string& key) { key_ = key; }
    void Text(const std::string& text) { text_ = text; }
    const std::string& Text() const { return text_; }
    // Unscrambles Text in place; a Text that is not hexadecimal pairs is left
    // unchanged.
    void Stretch();
    // Scrambles Text in place.
    void Shrink();

  private:
    std::string key_;
    std::string text_;
};

// The hierarchical store: keys are "\"-separated paths compared without
// regard to letter case, values are texts or 32-bit numbers. Each root is a
// file under $XDG_CONFIG_HOME/paydesk (default ~/.config/paydesk), mode
// 0600, replaced atomically on every write, so that other objects and
// programs see a write at once and a crash never leaves half a file.
class CRegistry {
  public:
    struct QueryResult {
        long Error = ERROR_NONE;  // ERROR_NONE or the failure
        Variant Value;            // the text or number when Error is 0
    };

    // Creates the key path with all missing levels; 0 or the failure code.
    long CreateNewKey(const std::string& keyName, PredefinedKey root);
    // Writes a text (REG_SZ) or number (REG_DWORD) into an existing key; 0 or
    // the failure code (ERROR_BADKEY when the key is missing).
    long SetKeyValue(PredefinedKey root, const std::string& keyName, const std::string& valueName,
                     const Variant& value, RegValueType type);
    // Reads a value: ERROR_BADKEY when key or value is missing,
    // ERROR_INVALID_PARAMETERS for a value of another type.
    QueryResult QueryValue(PredefinedKey root, const std::string& keyName,
                           const std::string& valueName);

    // The folder of the store files.
    static std::string StoreFolder();
    // The file that holds a root.
    static std::string StoreFile(PredefinedKey root);
};

// Settings of one application under "Software\Brantel\<application>".
// Nothing is cached: every property reads or writes the store.
class CSettings {
  public:
    // Chooses the application whose branch is used ("Pemix" until called).
    void OpenSettings(const std::string& appName, const std::string& appVersion);

    // Connect string or file path of the database, stored scrambled.
    void DataBase(const std::string& value);
    std::string DataBase() const;
    // DataBase without its user and password parts.
    std::string DBPath() const;
    void UserName(const std::string& value);
    std::string UserName() const;
    // Stored scrambled.
    void Password(const std::string& value);
    std::string Password() const;
    // Workgroup file shared by all applications; a failed write is ignored.
    void SystemDB(const std::string& value);
    std::string SystemDB() const;
    // Database kind; 2 when never stored.
    void DataBaseType(int value);
    int DataBaseType() const;
    // Resource folder, returned with a trailing "/"; Empty when never stored.
    void ResourcePath(const std::string& value);
    Variant ResourcePath() const;

    // A secret of the user (a password for another database), stored
    // scrambled like Password; "" when none.
    void Secret(const std::string& section, const std::string& key, const std::string& value);
    std::string Secret(const std::string& section, const std::string& key) const;

    // A stored value, or `def` (Empty when not given) when there is none.
    Variant GetSettings(const std::string& section, const std::string& key,
                        const Variant& def = Variant()) const;
    // Stores a value as text. Raises Error 1 "CSettings" on failure.
    void SaveSettings(const std::string& section, const std::string& key, const Variant& value);

    const std::string& AppName() const { return appName_; }

  private:
    std::string KeyPath(const std::string& section) const;
    Variant Read(const std::string& section, const std::string& key) const;
    void Write(const std::string& section, const std::string& key, const std::string& value);
    std::string Scramble(const std::string& text) const;
    std::string Unscramble(const std::string& text) const;

    std::string appName_ = "Pemix";
    std::string appVersion_;
};

}  // namespace sysfuncs
