// A set of rows read from the database, walked forwards.
#pragma once

#include <string>

#include "sysfuncs/variant.h"

namespace sysfuncs {

// Recordset types of the callers.
enum RecordsetType : int {
    dbOpenTable = 1,
    dbOpenDynaset = 2,
    dbOpenSnapshot = 4,
    dbOpenForwardOnly = 8,
};

class CRecordset {
  public:
    virtual ~CRecordset() = default;

    // True when there is no current row (after the last one, or no rows).
    virtual bool IsEOF() const = 0;
    // Moves to the next row. Error 3021 "No hay registro activo" at the end.
    virtual void MoveNext() = 0;
    // Number of columns and their names, as the query named them.
    virtual int FieldCount() const = 0;
    virtual std::string FieldName(int index) const = 0;
    // Column position for a name in any letter case; -1 when absent.
    int FieldIndex(const std::string& name) const;
    // Value of the current row's column: Null for a database null, money as
    // Currency, dates as Date. Error 3021 without a current row; error 3265
    // "Elemento no encontrado en esta colección." for an unknown column.
    virtual Variant Fields(int index) const = 0;
    Variant Fields(const std::string& name) const;
    // Rows known to the recordset (all of them for a snapshot; those read so
    // far for a forward-only cursor).
    virtual long RecordCount() const = 0;
    // Position of the current row in percent of RecordCount (0..100).
    virtual double PercentPosition() const = 0;
    // dbOpenSnapshot or dbOpenForwardOnly.
    virtual int Type() const = 0;
    // Frees the rows; the recordset reads as at its end afterwards.
    virtual void Close() = 0;
};

}  // namespace sysfuncs
