// The company's two access keys, and their stored (hashed) form.
#pragma once

#include <memory>
#include <string>

#include "payengine/init.h"

namespace payengine {

class CAcceso {
  public:
    // Takes the context and reads both keys; any failure leaves them "".
    void INIT(std::shared_ptr<CInit> init);
    // The administrator key and the user key in their stored form; "" when
    // no key is asked for.
    const std::string& CveAccesoADM() const { return adm_; }
    const std::string& CveAccesoUSR() const { return usr_; }
    // True when the keys were read (a failed read must not be taken for
    // "no key asked").
    bool Loaded() const { return loaded_; }

  private:
    std::shared_ptr<CInit> init_;
    std::string adm_, usr_;
    bool loaded_ = false;
};

// Width of the key columns: the hashed form fits.
constexpr int kAccessKeyWidth = 128;

// The form in which a typed key is stored: "" for an empty key, a key already
// hashed unchanged, anything else salted and hashed.
std::string StoreAccessKey(const std::string& typed);
// True when `stored` holds the hashed form.
bool IsHashedAccessKey(const std::string& stored);
// True when the typed key matches the stored one: through the hash, or, for
// a key stored as typed by an older database, compared as it stands.
bool CheckAccessKey(const std::string& stored, const std::string& typed);
// Widens the two key columns of the company table to kAccessKeyWidth where
// they are narrower (databases created before keys were hashed).
void WidenAccessKeyColumns(CInit& init);

}  // namespace payengine
