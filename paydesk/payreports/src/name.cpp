#include "payreports/name.h"

#include <string_view>

namespace payreports {
namespace {

// The bytes of the UTF-8 character at `i` when it is a letter of a Spanish
// name, 0 otherwise.
size_t LetterAt(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 1;
    if (c == 0xC3 && i + 1 < s.size()) {
        static const std::string_view kSecond =
            "\x81\x89\x8D\x93\x9A\x9C\x91\xA1\xA9\xAD\xB3\xBA\xBC\xB1";
        if (kSecond.find(s[i + 1]) != std::string_view::npos) return 2;  // ÁÉÍÓÚÜÑ áéíóúüñ
    }
    return 0;
}

// Length of the (possibly multi-byte) character at `i`.
size_t CharLength(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return i + n <= s.size() ? n : 1;
}

}  // namespace

void CName::NombreCompleto(const std::string& fullName) {
    paterno_.clear();
    materno_.clear();
    nombre_.clear();
    sua_.clear();
    const std::string_view s = fullName;
    std::string word;
    int letters = 0, found = 0;
    for (size_t i = 0; i < s.size() && found < 2;) {
        if (s[i] == ' ') {
            ++i;
            if (letters > 3) {
                (found == 0 ? paterno_ : materno_) = word;
                if (++found == 2) nombre_ = std::string(s.substr(i));
                word.clear();
            } else if (!word.empty()) {
                word += ' ';  // a particle stays with the word that follows
            }
            letters = 0;
            continue;
        }
        if (const size_t n = LetterAt(s, i)) {
            word.append(s.substr(i, n));
            ++letters;
            i += n;
        } else {
            i += CharLength(s, i);
        }
    }
    if (found > 0) {
        sua_ = paterno_ + "$" + materno_ + "$" + nombre_;
    } else {
        nombre_ = fullName;
        sua_ = fullName;
    }
}

}  // namespace payreports
