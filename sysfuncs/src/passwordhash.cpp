#include "sysfuncs/passwordhash.h"

#include <sodium.h>

#include "sysfuncs/error.h"

namespace sysfuncs {
namespace {

void InitSodium() {
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw Error(7, "PasswordHash", "Memoria insuficiente");
}

}  // namespace

std::string HashPassword(const std::string& secret) {
    InitSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Error(7, "PasswordHash", "Memoria insuficiente");
    return out;
}

bool IsPasswordHash(const std::string& stored) {
    return stored.rfind("$argon2id$", 0) == 0 && stored.size() < crypto_pwhash_STRBYTES;
}

bool VerifyPassword(const std::string& stored, const std::string& secret) {
    if (!IsPasswordHash(stored)) return false;
    InitSodium();
    return crypto_pwhash_str_verify(stored.c_str(), secret.data(), secret.size()) == 0;
}

bool CheckStoredSecret(const std::string& stored, const std::string& typed) {
    if (IsPasswordHash(stored)) return VerifyPassword(stored, typed);
    return stored == typed;
}

}  // namespace sysfuncs
