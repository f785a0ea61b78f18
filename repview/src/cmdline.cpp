/*
 * Turns the program's arguments into a CommandLine. ParseArguments joins them into one text, with
 * "F" standing for the file, and hands it to ParseCommandLine, which holds the actual rules;
 * afterwards it puts the real file name back. A text that ends too early returns with ok still
 * false, though fields read up to then stay filled.
 */
#include "repview/cmdline.h"

#include <sys/stat.h>

#include <cmath>

#include "sysfuncs/variant.h"

namespace repview {

namespace {

// The word that starts at `from`, up to the next space or the end.
std::string WordAt(const std::string& text, size_t from, size_t* space) {
    *space = text.find(' ', from);
    return text.substr(from, *space == std::string::npos ? std::string::npos : *space - from);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

CommandLine ParseCommandLine(const std::string& text) {
    CommandLine c;
    const size_t first = text.find(' ');
    if (first == std::string::npos) return c;
    c.file = text.substr(0, first);

    size_t space = 0;
    const std::string second = WordAt(text, first + 1, &space);
    const sysfuncs::Variant flag(second);
    if (!second.empty() && flag.IsNumeric()) {
        // Fractions are cut off: "1.9" gives 1.
        c.deleteFlag = static_cast<int>(std::trunc(flag.ToDouble()));
        if (space == std::string::npos) return c;
        // Called only to move space past this word; the word itself is dropped.
        WordAt(text, space + 1, &space);  // the application name
    }
    if (space == std::string::npos) return c;
    c.ok = true;

    const size_t dashS = text.find("-s", space + 1);
    if (dashS != std::string::npos) {
        // Both apostrophes must be there; with one missing the module stays empty.
        const size_t open = text.find('\'', dashS + 2);
        const size_t close = open == std::string::npos ? open : text.find('\'', open + 1);
        if (close != std::string::npos) c.module = text.substr(open + 1, close - open - 1);
    }
    c.printOnly = text.find("-p", first) != std::string::npos;
    return c;
}

CommandLine ParseArguments(const std::vector<std::string>& args) {
    if (args.empty()) return {};
    if (args.size() == 1 && args[0].find(' ') != std::string::npos && !IsFile(args[0]))
        return ParseCommandLine(args[0]);
    // The file stands in as one word so that its own spaces and dashes count
    // for nothing.
    std::string text = "F";
    for (size_t i = 1; i < args.size(); ++i) {
        std::string word = args[i];
        // After -s, caja becomes 'caja', while a word that already starts with an apostrophe is
        // left alone. Starting at i > 1 keeps a file that is itself named "-s" from counting as
        // the option.
        if (i > 1 && args[i - 1] == "-s" && (word.empty() || word.front() != '\''))
            word = "'" + word + "'";
        text += " " + word;
    }
    CommandLine c = ParseCommandLine(text);
    c.file = args[0];
    return c;
}

std::string UsageMessage() {
    return "Ejecutar: repview Archivo [Borrar][-s 'Modulo'] [-p]\r\n"
           "\r\n"
           "  Archivo: Nombre del archivo a imprimir\r\n"
           "  [Borrar]: Opcional, 1 = Elimina el archivo al terminar\r\n"
           "  [-s 'Modulo']: Configuración del 'Modulo'\r\n"
           "  [-p]: Imprimir, no visualizar";
}

}  // namespace repview
