#include "cli.h"

#include <iostream>

#include "sysfuncs/error.h"

namespace paycli {

std::string Args::Option(const std::string& name, const std::string& fallback) const {
    const auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
}

bool ParseArgs(const Command& cmd, int argc, char** argv, Args& out, std::string& why) {
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            const std::string name = a.substr(2);
            bool flag = false;
            for (const auto& f : cmd.flags)
                flag = flag || f == name;
            if (flag) {
                out.options[name] = "";
            } else if (i + 1 < argc) {
                out.options[name] = argv[++i];
            } else {
                why = "falta el valor de --" + name;
                return false;
            }
        } else {
            out.positional.push_back(a);
        }
    }
    return true;
}

namespace {

void Usage(const Command& c, std::ostream& os) {
    os << "uso: paycli " << c.name << (*c.usage ? " " : "") << c.usage << "\n";
}

void Overview(std::ostream& os) {
    os << "paycli: la nómina sin pantalla\n\n";
    for (const auto& c : Commands()) {
        std::string line = std::string("  ") + c.name + (*c.usage ? " " : "") + c.usage;
        os << line << "\n      " << c.summary << "\n";
    }
    os << "\npaycli help COMANDO muestra el uso de un comando.\n";
}

const Command* Find(const std::string& name) {
    for (const auto& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace

int Main(int argc, char** argv, std::ostream& out, std::ostream& err) {
    if (argc < 2) {
        Overview(err);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        if (argc >= 3) {
            const Command* c = Find(argv[2]);
            if (!c) {
                err << "paycli: comando desconocido: " << argv[2] << "\n";
                return 2;
            }
            Usage(*c, out);
            out << "  " << c->summary << "\n";
            return 0;
        }
        Overview(out);
        return 0;
    }
    const Command* c = Find(name);
    if (!c) {
        err << "paycli: comando desconocido: " << name << "\n";
        Overview(err);
        return 2;
    }
    Args args;
    std::string why;
    if (!ParseArgs(*c, argc - 2, argv + 2, args, why)) {
        err << "paycli: " << why << "\n";
        Usage(*c, err);
        return 2;
    }
    try {
        const int rc = c->run(args, out);
        if (rc == 2) Usage(*c, err);
        return rc;
    } catch (const sysfuncs::Error& e) {
        err << "paycli: error " << e.Number() << " (" << e.Source() << "): " << e.Description()
            << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "paycli: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace paycli
