// paycli commands over the engine: create, status, run, close, sdi,
// annual-close, tax-tables, workgroup.
#include <filesystem>
#include <ostream>

#include "commands.h"
#include "payengine/acceso.h"
#include "payengine/cierreanual.h"
#include "payengine/fechas.h"
#include "payengine/nomina.h"
#include "payengine/param.h"
#include "payengine/tablas.h"
#include "payengine/tarifas.h"
#include "payengine/update.h"
#include "payreports/poliza.h"
#include "payupgrade/upgrade.h"
#include "session.h"
#include "sysfuncs/database.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/settings.h"
#include "sysfuncs/workgroup.h"

namespace paycli {
namespace {

const char* const kMonths[] = {"enero",      "febrero", "marzo",     "abril",
                               "mayo",       "junio",   "julio",     "agosto",
                               "septiembre", "octubre", "noviembre", "diciembre"};

std::pair<int, std::string> Right(int number, const char* title) {
    return {number, title};
}

// The resource folder's tax file of a year ("Impuestos2026.txt"); "" when
// the folder has none.
std::string YearTaxFile(const Args& a, long year) {
    const std::string name = "Impuestos" + std::to_string(year) + ".txt";
    const std::filesystem::path res(Resources(a));
    if (!std::filesystem::exists(res / "Default" / name) && !std::filesystem::exists(res / name))
        return "";
    return ResourceFile(Resources(a), name);
}

int Create(const Args& a, std::ostream& out) {
    if (a.positional.size() != 1) return 2;
    const std::string db = a.positional[0];
    const int year =
        static_cast<int>(IntOption(a, "year", 1990, 2099, sysfuncs::Date::Today().Year()));
    Resources(a);
    const bool file = db.rfind("ODBC;", 0) != 0 && db.rfind("odbc;", 0) != 0;
    if (file) {
        if (std::filesystem::exists(db))
            throw sysfuncs::Error(3204, "paycli", "La base de datos ya existe: " + db);
        sysfuncs::CDataBase::CreateDatabase(db, a.Option("password"));
    }
    try {
        CreateCompany(ConnectString(a, db), Progress(), year);
        // A new company pays cents; an existing one keeps its rounding.
        auto init = Open(a);
        payengine::CParam p;
        p.INIT(init);
        p.GetData();
        p.Redondeo(sysfuncs::Currency());
        p.Actualizar();
        SetCompanyIdentity(init, a.Option("name"), a.Option("rfc"));
    } catch (...) {
        // No half-made company file is left behind.
        if (file) {
            std::error_code ec;
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(db + suffix, ec);
        }
        throw;
    }
    out << "Empresa creada: " << db << " (ejercicio " << year << ")\n";
    // A company of a year whose law the resources carry starts with it.
    if (const std::string taxes = YearTaxFile(a, year); !taxes.empty()) {
        payengine::CTarifas t;
        t.INIT(Open(a));
        t.Cargar(taxes);
        out << "Tablas de impuestos cargadas: " << taxes << "\n";
    }
    return 0;
}

// The status of a pay form as words.
std::string StatusText(long status) {
    if (status > 1000) return "cierre anual pendiente del año " + std::to_string(status);
    if (status >= 10)
        return "cierre de mes hecho; pendiente " + std::string(kMonths[(status / 10 - 1) % 12]);
    const char* ends[] = {"", " (cierra mes)", " (cierra bimestre)", " (cierra año)"};
    const long end = status % 5 == 0 && status ? 0 : status % 5;
    return std::string(status >= 5 ? "procesada, falta el cierre" : "sin procesar") +
           ends[std::min<long>(end, 3)];
}

int Status(const Args& a, std::ostream& out) {
    if (a.positional.size() != 1) return 2;
    auto init = Open(a);
    payengine::CNomina n;
    n.INIT(init);
    payengine::CControl& control = n.Control();
    for (int i = 1; i <= control.CountFP(); ++i) {
        const sysfuncs::Variant f(i);
        const std::string name = control.FormaPago(f);
        const sysfuncs::Variant letter(payengine::PayFormLetter(sysfuncs::Variant(name)));
        out << name << " (" << letter.ToString() << "): periodo "
            << sysfuncs::Format(n.NoPeriodo(letter), "00") << " del "
            << sysfuncs::Format(n.FechaInicio(letter), "dd/mmm/yyyy") << " al "
            << sysfuncs::Format(n.FechaFinal(letter), "dd/mmm/yyyy") << ", clave "
            << control.CveProc(letter) << ": " << StatusText(n.Status(letter)) << "\n";
    }
    return 0;
}

int Run(const Args& a, std::ostream& out) {
    if (a.positional.size() != 1) return 2;
    auto init = Open(a);
    const std::string f = PayForm(a, *init);
    payengine::CNomina n;
    n.INIT(init);
    n.ProgressBar(Progress());
    n.ProcesoPreparar();
    n.Procesar(f, a.Option("trace"));
    const sysfuncs::Variant letter(payengine::PayFormLetter(sysfuncs::Variant(f)));
    out << "Nómina procesada: " << n.Fechas().FormaPago(letter) << " No. "
        << sysfuncs::Format(n.NoPeriodo(letter), "00") << "\n";
    return 0;
}

int Close(const Args& a, std::ostream& out) {
    if (a.positional.size() != 1) return 2;
    auto init = Open(a);
    const std::string f = PayForm(a, *init);
    payengine::CNomina n;
    n.INIT(init);
    n.ProgressBar(Progress());
    n.CierrePreparar();
    // With the company's ledger, the period's vouchers go with the close.
    auto con = payreports::AbrirContabilidad(*init);
    sysfuncs::CSettings settings;
    settings.OpenSettings(init->GLB().AppName(), init->GLB().AppVersion());
    const std::string kind =
        ChoiceOption(a, "voucher", {"T", "D", "R"},
                     settings.GetSettings("CierreNOM", "TipoPoliza", "R").ToString());
    payreports::Encabezado header;
    header.referencia =
        a.Option("reference", settings.GetSettings("CierreNOM", "Referencia", "NOMINA").ToString());
    header.fuente = settings.GetSettings("CierreNOM", "Fuente", "d").ToString();
    header.concepto = payreports::ConceptoPoliza(n, f);
    header.fecha = n.FechaFinal(sysfuncs::Variant(f));
    int vouchers = 0;
    const std::string warning =
        payreports::CerrarConPoliza(init, n, f, con,
                                    kind == "T"   ? payreports::TipoPoliza::kTrabajador
                                    : kind == "D" ? payreports::TipoPoliza::kDepartamento
                                                  : payreports::TipoPoliza::kResumen,
                                    header, &vouchers);
    if (con) out << "Pólizas contables: " << vouchers << " (" << header.concepto << ")\n";
    payengine::CNomina after;
    after.INIT(init);
    const sysfuncs::Variant letter(payengine::PayFormLetter(sysfuncs::Variant(f)));
    out << "Periodo cerrado. Ahora: periodo " << sysfuncs::Format(after.NoPeriodo(letter), "00")
        << ", " << StatusText(after.Status(letter)) << "\n";
    if (!warning.empty()) throw sysfuncs::Error(1, "paycli", warning);
    return 0;
}

int Sdi(const Args& a, std::ostream& out) {
    if (a.positional.size() != 1) return 2;
    const auto date = DateOption(a, "date");
    auto init = Open(a);
    const std::string f = PayForm(a, *init);
    payengine::CNomActSDI s;
    s.INIT(init);
    s.ProgressBar(Progress());
    s.Actualizar(f, *date);
    out << "Salarios diarios integrados actualizados al " << date->ToIso() << "\n";
    return 0;
}

int AnnualClose(const Args& a, std::ostream& out) {
    if (a.positional.size() != 1) return 2;
    auto init = Open(a);
    const std::string f = PayForm(a, *init);
    payengine::CCierreAnual c;
    c.INIT(init);
    c.ProgressBar(Progress());
    const int year = c.AnDeCierre(f);
    c.CierreAnual(f);
    out << "Cierre anual de " << year << " hecho\n";
    return 0;
}

int TaxTables(const Args& a, std::ostream& out) {
    if (a.positional.size() != 1) return 2;
    if (a.Has("file") == a.Has("load"))
        throw UsageError("se espera --load AÑO o --file ARCHIVO (uno de los dos)");
    const long year = IntOption(a, "load", 1990, 2099, 0);
    auto init = Open(a);
    std::string path = a.Option("file");
    if (path.empty()) {
        path = YearTaxFile(a, year);
        if (path.empty())
            throw UsageError("--load " + std::to_string(year) +
                             ": no hay tablas de impuestos de ese año (Impuestos" +
                             std::to_string(year) + ".txt)");
    }
    payengine::CTarifas t;
    t.INIT(init);
    t.Cargar(path);
    out << "Tablas de impuestos cargadas: " << path << "\n";
    return 0;
}

int Upgrade(const Args& a, std::ostream& out) {
    if (a.positional.size() != 1) return 2;
    auto init = Open(a, true);
    payengine::CUpdate u;
    u.INIT(init);
    u.ProgressBar(Progress());
    const int from = u.DataBaseVersion();
    if (!u.NeedUpdate()) {
        out << "La empresa ya tiene la versión " << from << "\n";
        return 0;
    }
    u.Update();
    if (u.NeedUpdate())
        throw sysfuncs::Error(3343, "paycli",
                              "La versión " + std::to_string(u.DataBaseVersion()) +
                                  " de la base de datos no se puede actualizar a la " +
                                  std::to_string(u.ProgramVersion()));
    out << "Empresa actualizada de la versión " << from << " a la " << u.DataBaseVersion() << "\n";
    return 0;
}

// "C=/mnt/dos,D=/srv/d": the folder of each DOS drive letter.
std::map<char, std::string> DriveOption(const Args& a) {
    std::map<char, std::string> drives;
    const std::string all = a.Option("drives");
    size_t from = 0;
    while (from <= all.size()) {
        auto comma = all.find(',', from);
        if (comma == std::string::npos) comma = all.size();
        const std::string item = all.substr(from, comma - from);
        from = comma + 1;
        if (item.size() < 3 || item[1] != '=' || !std::isalpha(static_cast<unsigned char>(item[0])))
            throw UsageError("--drives " + all + ": se espera LETRA=CARPETA separados por comas (" +
                             "C=/mnt/dos)");
        drives[static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])))] =
            item.substr(2);
    }
    return drives;
}

int Migrate(const Args& a, std::ostream& out) {
    if (a.positional.size() != 2)
        throw UsageError("se espera BASE y el archivo de control de la empresa (zarvoEEE.drv)");
    if (!a.Has("replace"))
        throw UsageError(
            "la migración elimina los datos actuales de la empresa: confírmelo con "
            "--replace");
    std::map<char, std::string> drives;
    if (a.Has("drives")) drives = DriveOption(a);
    const std::string page = ChoiceOption(a, "code-page", {"850", "437"}, "");
    auto init = Open(a);
    // Replacing a whole company is the administrator's.
    payengine::CAcceso keys;
    keys.INIT(init);
    if (!keys.Loaded())
        throw sysfuncs::Error(1, "paycli",
                              "No se pudieron leer las claves de acceso; no se migró nada");
    if (!keys.CveAccesoADM().empty() &&
        !payengine::CheckAccessKey(keys.CveAccesoADM(), AskSecret("Clave del administrador: ")))
        throw sysfuncs::Error(1, "paycli", "Clave del administrador incorrecta; no se migró nada");
    payupgrade::CUpgrade u;
    u.INIT(init);
    u.DrvPath(a.positional[1]);
    u.ProgressBar(Progress());
    if (a.Has("drives")) u.Drives(drives);
    u.OldTaxTables(a.Has("old-tax-tables"));
    if (!page.empty())
        u.Page(page == "437" ? payupgrade::CodePage::kCp437 : payupgrade::CodePage::kCp850);
    u.Upgrade();
    for (const std::string& line : u.Result().Lines())
        out << line << "\n";
    out << "El Proceso de Nómina no se actualiza, deberá reprocesar las nóminas.\n";
    return 0;
}

int Workgroup(const Args& a, std::ostream& out) {
    if (a.positional.size() < 2) return 2;
    const std::string& action = a.positional[0];
    const std::string& file = a.positional[1];
    if (action == "create" && a.positional.size() == 2) {
        sysfuncs::CWorkgroup::Create(file, a.Option("password"));
        out << "Grupo de trabajo creado: " << file << "\n";
        return 0;
    }
    sysfuncs::CWorkgroup w(file);
    if (action == "add" && a.positional.size() == 3) {
        w.AddAccount(a.positional[2], a.Option("password"));
        if (a.Has("admin")) w.SetAdministrator(a.positional[2], true);
    } else if (action == "drop" && a.positional.size() == 3) {
        w.DropAccount(a.positional[2]);
    } else if (action == "refuse" && a.positional.size() == 4) {
        // CUENTA then OBJETO, as the usage says.
        if (a.Has("write"))
            w.RefuseWrite(a.positional[3], a.positional[2]);
        else
            w.Refuse(a.positional[3], a.positional[2]);
    } else if (action == "grant" && a.positional.size() == 4) {
        w.Grant(a.positional[3], a.positional[2]);
    } else if (action == "list" && a.positional.size() == 2) {
        for (const auto& account : w.Accounts()) {
            out << account << (w.IsAdministrator(account) ? " (administrador)" : "");
            for (const auto& o : w.Refused(account, false))
                out << " -" << o;
            for (const auto& o : w.Refused(account, true))
                out << " -escribir:" << o;
            out << "\n";
        }
        return 0;
    } else {
        return 2;
    }
    out << "Hecho\n";
    return 0;
}

}  // namespace

void CreateCompany(const std::string& connect, std::shared_ptr<sysfuncs::ProgressBar> bar,
                   int year) {
    auto init = std::make_shared<payengine::CInit>();
    init->SetInit("paydesk", "6.0", connect);
    payengine::CTablas t;
    t.INIT(init);
    t.ProgressBar(std::move(bar));
    t.NuevaEmpresa(year);
}

std::vector<Command> EngineCommands() {
    return {
        {"create",
         "BASE [--year AÑO] [--name NOMBRE] [--rfc RFC] [--password CLAVE] [--resources DIR]",
         "crea una empresa nueva (archivo o cadena ODBC), en el primer periodo del año",
         {},
         {"year", "name", "rfc"},
         Create},
        {"upgrade",
         "BASE",
         "actualiza una empresa de una versión anterior",
         {},
         {},
         Upgrade,
         [](const Args&) { return Right(0, "Opciones de Empresa"); }},
        {"migrate",
         "BASE ARCHIVO.drv --replace [--drives C=DIR,...] [--code-page 850|437] "
         "[--old-tax-tables]",
         "trae una empresa del sistema anterior (archivos ISAM) y reemplaza sus datos",
         {"replace", "old-tax-tables"},
         {"drives", "code-page"},
         Migrate,
         [](const Args&) { return Right(0, "Actualización"); }},
        {"status", "BASE", "formas de pago con su periodo, fechas y situación", {}, {}, Status},
        {"run",
         "BASE --pay-form F [--trace ARCHIVO]",
         "procesa la nómina del periodo",
         {},
         {"pay-form", "trace"},
         Run,
         [](const Args&) { return Right(8, "Proceso de Nómina"); }},
        {"close",
         "BASE --pay-form F [--voucher T|D|R] [--reference R]",
         "cierra el periodo procesado (y escribe sus pólizas cuando hay contabilidad)",
         {},
         {"pay-form", "voucher", "reference"},
         Close,
         [](const Args&) { return Right(14, "Cierre de Nómina"); }},
        {"sdi",
         "BASE --pay-form F --date AAAA-MM-DD",
         "actualiza los salarios integrados al fin de bimestre",
         {},
         {"pay-form", "date"},
         Sdi,
         [](const Args&) { return Right(20, "Actualizar S.D.I."); }},
        {"annual-close",
         "BASE --pay-form F",
         "cierre anual de los acumulados",
         {},
         {"pay-form"},
         AnnualClose,
         [](const Args&) { return Right(0, "Cierre Anual"); }},
        {"tax-tables",
         "BASE (--load AÑO | --file ARCHIVO)",
         "carga las tablas de impuestos de un año",
         {},
         {"load", "file"},
         TaxTables,
         [](const Args&) { return Right(0, "Impuestos"); }},
        {"workgroup",
         "(create|add|drop|refuse|grant|list) ARCHIVO [CUENTA] [OBJETO] [--password CLAVE] "
         "[--admin] [--write]",
         "cuentas y permisos de un grupo de trabajo",
         {"admin", "write"},
         {"password"},
         Workgroup,
         {},
         false},
    };
}

}  // namespace paycli
