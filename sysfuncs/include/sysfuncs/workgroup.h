// The workgroup file of the desktop databases: accounts with salted password
// hashes, which of them are administrators, and per-object refusals. An
// object (a table or a stored query) may be read and written by every
// account unless it was refused to that account; creating, altering or
// dropping objects needs an administrator.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sysfuncs {

class CWorkgroup {
  public:
    // Creates a workgroup file holding the administrator account "Admin"
    // with the given password. Error 3204 when the file already exists.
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
    // Makes an account an administrator or takes that away (3265 when
    // missing). "Admin" is always one.
    void SetAdministrator(const std::string& name, bool administrator);
    bool IsAdministrator(const std::string& name) const;

    // Lets the account read (and write) the object again / refuses reading
    // it to the account.
    void Grant(const std::string& object, const std::string& account);
    void Refuse(const std::string& object, const std::string& account);
    // Refuses changing the object's rows to the account (reading stays).
    void RefuseWrite(const std::string& object, const std::string& account);
    // True unless reading the object was refused to the account.
    bool MayRead(const std::string& object, const std::string& account) const;
    // True unless changing the object's rows was refused to the account.
    bool MayWrite(const std::string& object, const std::string& account) const;
    // Every object refused to the account, for reading / for writing
    // (lower case).
    std::vector<std::string> Refused(const std::string& account, bool writing) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace sysfuncs
