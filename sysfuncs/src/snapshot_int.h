// A recordset whose rows were all read when it was opened: a static copy
// that later writes do not change. Rows are kept packed, one tagged cell per
// column:
//
//   tag  byte  payload
//   ---  ----  -----------------------------------------
//   0    1     null
//   1    1     8-byte signed integer (host order)
//   2    1     8-byte double (host order)
//   3    1     4-byte length + UTF-8 bytes (text)
//   4    1     4-byte length + bytes (blob)
//
// Column kinds (from the declared type) decide the Variant a cell becomes:
// money -> Currency (a double is taken to the nearest ten-thousandth), 
// date/time -> Date, yes/no -> Boolean; an undeclared text in the exact form
// "yyyy-mm-dd hh:mm:ss" reads as a Date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sysfuncs/recordset.h"

namespace sysfuncs {

class SnapshotRecordset : public CRecordset {
  public:
    enum class ColumnKind { kPlain, kMoney, kDate, kBool };

    // Declared type text -> column kind.
    static ColumnKind KindOfDeclaredType(const std::string& declType);
    // True for text in the exact form "yyyy-mm-dd hh:mm:ss" (a stored date).
    static bool IsIsoDateTime(const char* p, size_t n);

    SnapshotRecordset(std::vector<std::string> names, std::vector<ColumnKind> kinds);

    // Appending rows while building.
    void BeginRow();
    void AddNull();
    void AddInteger(int64_t v);
    void AddReal(double v);
    void AddText(const char* p, size_t n);
    void AddBlob(const void* p, size_t n);

    bool IsEOF() const override;
    void MoveNext() override;
    int FieldCount() const override { return static_cast<int>(names_.size()); }
    std::string FieldName(int index) const override;
    Variant Fields(int index) const override;
    using CRecordset::Fields;
    long RecordCount() const override { return static_cast<long>(rowStart_.size()); }
    double PercentPosition() const override;
    int Type() const override { return dbOpenSnapshot; }
    void Close() override;

  private:
    std::vector<std::string> names_;
    std::vector<ColumnKind> kinds_;
    std::vector<char> data_;
    std::vector<uint64_t> rowStart_;
    size_t current_ = 0;
    bool closed_ = false;
    mutable size_t offsetsRow_ = SIZE_MAX;  // row whose cell offsets are known
    mutable std::vector<size_t> offsets_;
};

}  // namespace sysfuncs
