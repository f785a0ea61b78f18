// The workgroup file of the desktop databases: accounts with salted password
// hashes, and per-object refusals. An object (a stored query) may be read by
// every account unless it was refused to that account.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace sysfuncs {

class CWorkgroup {
  public:
    // Creates a workgroup file holding the account "Admin" with the given
    // password. Error 3204 when the file already exists.
    static void Create(const std::string& path, const std::string& adminPassword = "");

    // Opens an existing workgroup file. Error 3028 when it cannot be used.
    explicit CWorkgroup(const std::string& path);
    ~CWorkgroup();
    CWorkgroup(const CWorkgroup&) = delete;
    CWorkgroup& operator=(const CWorkgroup&) = delete;

    // Adds an account (3390 "El nombre de cuenta ya existe." when present).
    void AddAccount(const std::string& name, const std::string& password);
    // Drops an account and its refusals (3265 when missing).
    void DropAccount(const std::string& name);
    // Sets an account's password (3265 when missing).
    void SetPassword(const std::string& name, const std::string& password);
    // True when the account exists and the password is its own.
    bool CheckAccount(const std::string& name, const std::string& password) const;
    // The account names, sorted.
    std::vector<std::string> Accounts() const;

    // Lets the account read the object again / refuses it to the account.
    void Grant(const std::string& object, const std::string& account);
    void Refuse(const std::string& object, const std::string& account);
    // True unless the object was refused to the account.
    bool MayRead(const std::string& object, const std::string& account) const;

  private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

}  // namespace sysfuncs
