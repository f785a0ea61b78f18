// Salted password hashes (Argon2id) for workgroup accounts and access keys.
#pragma once

#include <string>

namespace sysfuncs {

// The hashed form of a secret: "$argon2id$..." with its salt, 97 characters
// at most. Throws Error 7 "Memoria insuficiente" when hashing fails.
std::string HashPassword(const std::string& secret);
// True when `stored` is a hashed form this function family writes.
bool IsPasswordHash(const std::string& stored);
// True when `secret` hashes to `stored` (which must be a hashed form).
bool VerifyPassword(const std::string& stored, const std::string& secret);
// True when a typed key matches a stored one: through the hash, or, for a
// key stored as typed (older databases), compared exactly.
bool CheckStoredSecret(const std::string& stored, const std::string& typed);

}  // namespace sysfuncs
