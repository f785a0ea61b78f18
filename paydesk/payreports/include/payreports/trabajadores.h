// The user-defined worker listing: the operator chooses worker fields and
// accumulator columns, optional order numbers and conditions, and prints
// one line per worker with a total line.
//
// A condition is read, never pasted into SQL. Its grammar:
//   condition := clause { ('&' | '|') clause }
//   clause    := op value
//   op        := '=' | '<>' | '<' | '>' | '<=' | '>='
//   value     := number | 'text' (a doubled '' inside is one quote)
// Dates are written as quoted texts ('Jun/01/99', '01/06/1999',
// '1999-06-01') for the three date fields. "&" joins with AND and "|" with
// OR, each clause on the entry's own column; double quotes count as single
// ones. Anything else is refused, and nothing reaches the database.
//
// Definition file: the first line is "paydesk" in double quotes; each
// further line one chosen entry: its text in double quotes, a comma, its
// field code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "payengine/init.h"
#include "payreports/printer.h"
#include "sysfuncs/progress.h"

namespace payreports {

class CListadoTrabajadores {
  public:
    enum class Kind { kText, kNumber, kMoney, kDate };
    struct Field {
        const char* name;     // as the screen lists it
        const char* heading;  // its column heading
        const char* column;   // the worker column
        Kind kind;
    };
    // The 32 selectable fields, code 0 ("Forma de Pago") to 31 ("Nombre
    // Banco"); code 32 is an accumulator column.
    static const std::vector<Field>& Fields();
    static constexpr int kAcumulado = 32;
    // The periods of an accumulator column: 0 "Anual", 1..12 the months,
    // 13..18 the bimesters "Enero/Febrero" .. "Noviembre/Diciembre".
    static std::string PeriodName(int period);

    struct Entry {
        int code = 0;
        int concepto = 0;          // accumulator columns
        std::string conceptoText;  // "001 Sueldo"
        int periodo = 0;
        int orden = 0;          // 1..9, 0 for none
        std::string condicion;  // as shown (double quotes turned single)
        // The text the screen shows and the definition file keeps.
        std::string Text() const;
    };

    void INIT(std::shared_ptr<payengine::CInit> init) { init_ = std::move(init); }
    void ProgressBar(std::shared_ptr<sysfuncs::ProgressBar> bar) { bar_ = std::move(bar); }

    // Adds an entry. Errors (source "payreports"): 1 "Debe escoger un
    // campo" for a code outside 0..32 or a field already chosen; 2 "Debe
    // escoger un concepto de acumulado" for an accumulator without a
    // concept; 3 "Debe proporcionar una fecha, Ej: 'Jun/01/99'" for a date
    // condition with a value that is not a date; 4 "Condición no válida: "
    // + the reason for a condition outside the grammar.
    void Agregar(int code, int orden = 0, const std::string& condicion = "", int concepto = 0,
                 int periodo = 0);
    // Removes the entry at a position (its field can be chosen again).
    void Quitar(size_t index);
    const std::vector<Entry>& Entries() const { return entries_; }

    void GuardarDef(const std::string& path) const;
    // Replaces the entries with a definition file's; error 5 "El archivo no
    // es de esta aplicación o está corrupto" when its first line differs or
    // a line cannot be read back (nothing changes then).
    void AbrirDef(const std::string& path);

    // Prints the listing: the chosen columns of every worker, filtered and
    // ordered as chosen, and a total line.
    void Imprimir(CPrinter& out);

    // The SQL condition of an entry's condition on `column` (engine-
    // internal, for tests): built from the parsed form only.
    std::string ConditionSql(const std::string& column, Kind kind,
                             const std::string& condicion) const;

  private:
    payengine::CInit& Init() const;
    std::shared_ptr<payengine::CInit> init_;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
    std::vector<Entry> entries_;
};

}  // namespace payreports
