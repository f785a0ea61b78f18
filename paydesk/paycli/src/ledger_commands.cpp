// paycli ledger: a ledger made with its chart, a company linked to it, the
// workers' accounts and the vouchers the closes posted.
#include <algorithm>
#include <iostream>
#include <map>

#include "commands.h"
#include "csv.h"
#include "ledgerengine/ledger.h"
#include "payengine/registros.h"
#include "payreports/poliza.h"
#include "session.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/textfile.h"
#include "sysfuncs/transaction.h"

namespace paycli {
namespace {

using sysfuncs::Error;

// The ledger's location as typed, with --ledger-password for a keyed file.
std::string LedgerLocation(const Args& a, const std::string& where) {
    const std::string password = a.Option("ledger-password");
    if (password.empty() || where.rfind("ODBC;", 0) == 0) return where;
    return where + ";PWD=" + password;
}

int Create(const Args& a, std::ostream& out) {
    if (a.positional.size() != 2) throw UsageError("ledger CONTABILIDAD create no lleva más");
    const std::string where = a.positional[0];
    const std::string name = RequiredOption(a, "name", "el nombre de la empresa contable");
    std::vector<ledgerengine::Cuenta> chart = ledgerengine::CLibroLedgra::CatalogoNomina();
    if (a.Has("chart")) {
        std::vector<std::string> lines;
        for (const auto& row : ReadCsv(a.Option("chart"))) {
            std::string line;
            for (size_t i = 0; i < row.fields.size(); ++i)
                line += (i ? "," : "") + row.fields[i];
            lines.push_back(line);
        }
        chart = ledgerengine::CLibroLedgra::LeerCatalogo(lines);
    }
    if (where.rfind("ODBC;", 0) != 0)
        sysfuncs::CDataBase::CreateDatabase(where, a.Option("ledger-password"));
    auto con = std::make_shared<ledgerengine::CInitLedgra>();
    con->SetInit("paydesk", "6.0", LedgerLocation(a, where));
    ledgerengine::CLibroLedgra book(con);
    book.Crear(name);
    book.AgregarCuentas(chart);
    out << "Contabilidad creada: " << name << ", " << chart.size() << " cuentas\n";
    return 0;
}

int Link(const Args& a, std::ostream& out) {
    if (a.positional.size() != 3) throw UsageError("ledger BASE link espera CONTABILIDAD");
    auto init = Open(a);
    const std::string location = LedgerLocation(a, a.positional[2]);
    // The ledger must open and hold a company before the link is kept.
    auto con = std::make_shared<ledgerengine::CInitLedgra>();
    con->SetInit("paydesk", "6.0", location);
    ledgerengine::CEmpresaLedgra company;
    company.INIT(con);
    company.GetData();
    payengine::CEmpresa e;
    e.INIT(init);
    e.GetData();
    e.UbicacionLedgra = payreports::GuardarUbicacion(location);
    e.Actualizar();
    out << "Empresa ligada a la contabilidad de " << company.Nombre() << "\n";
    return 0;
}

int Unlink(const Args& a, std::ostream& out) {
    if (a.positional.size() != 2) throw UsageError("ledger BASE unlink no lleva más");
    auto init = Open(a);
    payengine::CEmpresa e;
    e.INIT(init);
    e.GetData();
    e.UbicacionLedgra.clear();
    e.Actualizar();
    out << "Empresa sin conexión contable\n";
    return 0;
}

std::shared_ptr<ledgerengine::CInitLedgra> Linked(payengine::CInit& init) {
    auto con = payreports::AbrirContabilidad(init);
    if (!con)
        throw Error(1, "paycli",
                    "La empresa no tiene conexión contable (paycli ledger BASE link CONTABILIDAD)");
    return con;
}

// TrabID,Concepto,Cuenta rows: 1..220 a concept, 400 the net pay, 401..420
// the counter-account of 201..220; an empty Cuenta removes the link.
int Accounts(const Args& a, std::ostream& out) {
    if (a.positional.size() != 3) throw UsageError("ledger BASE accounts espera ARCHIVO");
    auto init = Open(a);
    auto con = Linked(*init);
    const auto rows = ReadCsv(a.positional[2]);
    if (rows.empty() || rows[0].fields != std::vector<std::string>{"TrabID", "Concepto", "Cuenta"})
        throw Error(13, "paycli", "Línea 1: se esperaba el encabezado TrabID,Concepto,Cuenta");
    std::map<int, std::vector<const CsvRow*>> byWorker;
    for (size_t i = 1; i < rows.size(); ++i) {
        const CsvRow& r = rows[i];
        const auto bad = [&](const std::string& why) {
            return Error(13, "paycli", "Línea " + std::to_string(r.line) + ": " + why);
        };
        if (r.fields.size() != 3) throw bad("se esperaban 3 columnas");
        const std::string& id = r.fields[0];
        if (id.empty() || id.size() > 6 || id.find_first_not_of("0123456789") != std::string::npos)
            throw bad("TrabID no valido: " + id);
        byWorker[std::stoi(id)].push_back(&r);
    }
    sysfuncs::TransactionGuard tx(init->DBO());
    for (const auto& [worker, lines] : byWorker) {
        payengine::CTrabajador t;
        t.INIT(init);
        t.GetData(worker);
        payreports::CCuentasTrabajador links;
        links.INIT(init);
        links.INITcon(con);
        links.Cargar(worker);
        for (const CsvRow* r : lines) {
            const auto bad = [&](const std::string& why) {
                return Error(13, "paycli", "Línea " + std::to_string(r->line) + ": " + why);
            };
            const std::string& c = r->fields[1];
            if (c.empty() || c.size() > 3 || c.find_first_not_of("0123456789") != std::string::npos)
                throw bad("Concepto no valido: " + c);
            const int id = std::stoi(c);
            payreports::CTrabLedgra* row = nullptr;
            for (auto& x : id >= 400 ? links.ContraCuentas() : links.Cuentas())
                if ((id >= 400 ? x.ID + 200 : x.ID) == id) row = &x;
            if (!row) throw bad("Concepto sin cuenta posible: " + c);
            std::string code = r->fields[2];
            code.erase(std::remove(code.begin(), code.end(), '-'), code.end());
            if (code.empty()) {
                row->SinCuenta();
                continue;
            }
            long p[4];
            if (!ledgerengine::SplitKontraID(code, p))
                throw bad("Cuenta no valida (0000-0000-000-000): " + r->fields[2]);
            try {
                row->Cuenta(p[0], p[1], p[2], p[3]);
            } catch (const Error& e) {
                throw bad(e.Description() + ": " + r->fields[2]);
            }
        }
        try {
            links.Guardar(worker);
        } catch (const Error& e) {
            throw Error(e.Number(), "paycli",
                        "Trabajador " + std::to_string(worker) + ": " + e.Description());
        }
    }
    tx.Commit();
    out << byWorker.size() << " trabajadores con cuentas contables\n";
    return 0;
}

int Vouchers(const Args& a, std::ostream& out) {
    if (a.positional.size() != 2) throw UsageError("ledger BASE vouchers no lleva más");
    auto init = Open(a);
    PrintVouchers(*Linked(*init), out);
    return 0;
}

int Ledger(const Args& a, std::ostream& out) {
    const std::string what = a.positional.size() < 2 ? "" : a.positional[1];
    if (what == "create") return Create(a, out);
    if (what == "link") return Link(a, out);
    if (what == "unlink") return Unlink(a, out);
    if (what == "accounts") return Accounts(a, out);
    if (what == "vouchers") return Vouchers(a, out);
    throw UsageError("acción desconocida: '" + what +
                     "' (se esperaba create, link, unlink, accounts o vouchers)");
}

}  // namespace

void PrintVouchers(ledgerengine::CInitLedgra& con, std::ostream& out) {
    const auto& g = con.GLB();
    auto rs = con.DBO().OpenRS(
        "SELECT p.Poliza, p.Fecha, p.Referencia, p.Concepto, m.Cuenta, m.SCuenta, m.SSCuenta, "
        "m.Analisis, m.Importe, c.Descripcion FROM " +
            g.TblPolizas() + " p, " + g.TblMovPolizas() + " m, " + g.TblCuentas() +
            " c WHERE p.Poliza = m.Poliza AND c.Cuenta = m.Cuenta AND c.SCuenta = m.SCuenta AND "
            "c.SSCuenta = m.SSCuenta AND c.Analisis = m.Analisis ORDER BY p.Poliza, m.Linea",
        sysfuncs::dbOpenForwardOnly);
    long voucher = -1;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const long n = rs->Fields(0).ToLong();
        if (n != voucher) {
            voucher = n;
            out << "Póliza " << n << "  " << sysfuncs::Format(rs->Fields(1), "dd/mm/yyyy") << "  "
                << rs->Fields(2).ToString() << "  " << rs->Fields(3).ToString() << "\n";
        }
        const sysfuncs::Currency v = rs->Fields(8).ToCurrency();
        const std::string amount = payreports::Amount(
            sysfuncs::Variant(v < sysfuncs::Currency() ? -v : v), "###,###,##0.00");
        out << "  "
            << ledgerengine::ShowKontraID(
                   ledgerengine::KontraID(rs->Fields(4).ToLong(), rs->Fields(5).ToLong(),
                                          rs->Fields(6).ToLong(), rs->Fields(7).ToLong()))
            << " " << payreports::Pad(rs->Fields(9).ToString(), 30)
            << (v < sysfuncs::Currency() ? " " + amount : std::string(15, ' ') + " " + amount)
            << "\n";
    }
    if (voucher < 0) out << "Sin pólizas\n";
}

std::vector<Command> LedgerCommands() {
    return {
        {"ledger",
         "CONTABILIDAD create --name N [--chart cuentas.csv] [--ledger-password K] | "
         "BASE link CONTABILIDAD [--ledger-password K] | BASE unlink | "
         "BASE accounts cuentas.csv | BASE vouchers",
         "la contabilidad de la empresa: crearla, ligarla, las cuentas de cada trabajador y "
         "sus pólizas",
         {},
         {"name", "chart", "ledger-password"},
         Ledger,
         [](const Args& a) -> std::pair<int, std::string> {
             const std::string what = a.positional.size() < 2 ? "" : a.positional[1];
             if (what == "link" || what == "unlink" || what == "accounts")
                 return {0, "Opciones de Empresa"};
             if (what == "vouchers") return {9, "Póliza Contable"};
             return {-1, ""};
         }},
    };
}

}  // namespace paycli
