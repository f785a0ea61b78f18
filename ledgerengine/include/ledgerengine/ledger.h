// The accounting engine the payroll posts to: a small double-entry ledger
// (the company, its chart of accounts with a posting flag, vouchers and
// their lines) in a database of its own, a company file or a PostgreSQL
// database reached through the shared database layer.
//
// Tables (the same names on every kind):
//   ctbEmpresa    Nombre
//   ctbCuentas    Cuenta, SCuenta, SSCuenta, Analisis (the key), Descripcion,
//                 Afectable ("s": takes postings)
//   ctbPolizas    Poliza (the key, numbered from 1), Fecha, Referencia,
//                 Concepto, Fuente, Cargos, Abonos
//   ctbMovPolizas Poliza, Linea (the key), Cuenta, SCuenta, SSCuenta,
//                 Analisis, Importe (credit positive, debit negative), Concepto
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sysfuncs/commonfunctions.h"
#include "sysfuncs/currency.h"
#include "sysfuncs/database.h"
#include "sysfuncs/date.h"

namespace ledgerengine {

// Names and captions of the ledger for a database kind.
class CGlobalsLedgra {
  public:
    void DataBaseType(int kind) { kind_ = kind; }
    int DataBaseType() const { return kind_; }
    std::string TblEmpresa() const { return "ctbEmpresa"; }
    std::string TblCuentas() const { return "ctbCuentas"; }
    std::string TblPolizas() const { return "ctbPolizas"; }
    std::string TblMovPolizas() const { return "ctbMovPolizas"; }
    std::string AppName() const { return "contabilidad"; }
    std::string AppVersion() const { return "1.0"; }
    std::string AppDescription() const { return "Contabilidad"; }

  private:
    int kind_ = 2;
};

// The ledger's context: its open database and names.
class CInitLedgra {
  public:
    // Opens the ledger at `location` (a file path, "path;PWD=key", or an
    // "ODBC;..." connect string); the database layer's error when it cannot.
    void SetInit(const std::string& appName, const std::string& appVersion,
                 const std::string& location);
    // Each raises 1010 "No se inicializo la clase (Sub SetInit)" before SetInit.
    CGlobalsLedgra& GLB();
    sysfuncs::CDataBase& DBO();
    sysfuncs::CCommonFunctions& FN();
    bool IsOpen() const { return dbo_ != nullptr; }

  private:
    void Check() const;
    CGlobalsLedgra glb_;
    std::unique_ptr<sysfuncs::CDataBase> dbo_;
    std::unique_ptr<sysfuncs::CCommonFunctions> fn_;
};

class CEmpresaLedgra {
  public:
    void INIT(std::shared_ptr<CInitLedgra> init) { init_ = std::move(init); }
    // Loads the ledger's company; error 5 "No hay datos en esta Base de
    // Datos" (source "ctbEmpresa") when it has none.
    void GetData();
    const std::string& Nombre() const { return nombre_; }

  private:
    std::shared_ptr<CInitLedgra> init_;
    std::string nombre_;
};

class CCuentaLedgra {
  public:
    void INIT(std::shared_ptr<CInitLedgra> init) { init_ = std::move(init); }
    // Loads an account; error 5 "Cuenta no encontrada" (source
    // "ctbCuenta") when the chart has no such account.
    void GetData(long cuenta, long sCuenta, long ssCuenta, long analisis);
    bool Afectable() const { return afectable_; }
    const std::string& Descripcion() const { return descripcion_; }

  private:
    std::shared_ptr<CInitLedgra> init_;
    bool afectable_ = false;
    std::string descripcion_;
};

class CPolizaLedgra;

// One line of a voucher.
class CMovPolizaLedgra {
  public:
    long Cuenta = 0, SCuenta = 0, SSCuenta = 0, Analisis = 0;
    sysfuncs::Currency Importe;  // credit positive, debit negative
    std::string Concepto;
    // Adds the line to its voucher (kept until the voucher is stored).
    void Actualizar();

  private:
    friend class CPolizaLedgra;
    CPolizaLedgra* poliza_ = nullptr;
};

class CPolizaLedgra {
  public:
    void INIT(std::shared_ptr<CInitLedgra> init) { init_ = std::move(init); }
    std::string Referencia, Concepto, Fuente;
    sysfuncs::Date Fecha = sysfuncs::Date::Today();
    // A new line of this voucher; valid until the next call or Actualizar.
    CMovPolizaLedgra& NuevoMovimiento();
    // The lines added so far.
    const std::vector<CMovPolizaLedgra>& Movimientos() const { return lines_; }
    // Stores the voucher and its lines inside the database's transaction
    // (a level of its own, so a failure leaves nothing) and starts a new
    // empty voucher; its number. Refused (source "ctbPoliza") without lines
    // (error 1 "La póliza no tiene movimientos"), when debits and credits
    // differ (error 1 "La póliza no cuadra: cargos C, abonos A"), or when a
    // line's account is missing or takes no postings (error 1 "Cuenta no
    // afectable: 0000-0000-000-000" or 5 "Cuenta no encontrada: ...").
    long Actualizar();

  private:
    friend class CMovPolizaLedgra;
    std::shared_ptr<CInitLedgra> init_;
    std::vector<CMovPolizaLedgra> lines_;
    CMovPolizaLedgra next_;
};

// One account of a chart.
struct Cuenta {
    long cuenta = 0, sCuenta = 0, ssCuenta = 0, analisis = 0;
    std::string descripcion;
    bool afectable = true;
};

// Making a ledger: its tables, its company and its chart.
class CLibroLedgra {
  public:
    explicit CLibroLedgra(std::shared_ptr<CInitLedgra> init) : init_(std::move(init)) {}
    // Creates the four tables and the company row; error 1 "Ya existe una
    // contabilidad en esta Base de Datos" when the company table is there.
    void Crear(const std::string& nombre);
    // Adds accounts (all or none).
    void AgregarCuentas(const std::vector<Cuenta>& cuentas);
    // A small chart for a payroll: salaries, taxes withheld, social security,
    // loans, net pay to bank; what the demo and the tests use.
    static std::vector<Cuenta> CatalogoNomina();
    // Reads a chart from CSV lines "Cuenta,SCuenta,SSCuenta,Analisis,
    // Descripcion,Afectable" (a header line first); error 13 naming the line.
    static std::vector<Cuenta> LeerCatalogo(const std::vector<std::string>& lines);

  private:
    std::shared_ptr<CInitLedgra> init_;
};

// The accounts right under `parent` in code order: with none, the
// accounts themselves (sub-account, sub-sub-account and analysis 0); under
// an account its sub-accounts; under a sub-account its sub-sub-accounts;
// under those their analyses (an analysis has nothing under it).
std::vector<Cuenta> Subcuentas(CInitLedgra& init, const Cuenta* parent);

// An account code as the payroll stores it: four zero-padded parts in 14
// characters ("00010002003004"), and shown "0001-0002-003-004".
std::string KontraID(long cuenta, long sCuenta, long ssCuenta, long analisis);
std::string ShowKontraID(const std::string& code);
// The parts of a stored code; nothing when it is not 14 digits.
bool SplitKontraID(const std::string& code, long parts[4]);

}  // namespace ledgerengine
