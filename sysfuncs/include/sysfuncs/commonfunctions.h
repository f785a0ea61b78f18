// SQL dialect helpers for the database kinds, value helpers, amount in words
// and the taxpayer-code check. Kind 4 (PostgreSQL) writes typed timestamp
// literals, EXTRACT and INTERVAL arithmetic, numeric(19,4) money, timestamp
// dates and text columns with the Spanish case-blind collation.
#pragma once

#include <string>

#include "sysfuncs/date.h"
#include "sysfuncs/dbtype.h"
#include "sysfuncs/variant.h"

namespace sysfuncs {

enum VariableType { cmText = 0, cmNumber = 1 };
enum TextType { cmAlphaNum = 0, cmAlpha = 1 };

class CCommonFunctions {
  public:
    // The database kind whose dialect is written (initially 2).
    void DataBaseType(int kind) { kind_ = kind; }
    int DataBaseType() const { return kind_; }

    // SQL text literal of a value ("NULL" for Null); on kind 2 a "|" is
    // written as Chr(124) outside the literal.
    std::string Quotes(const Variant& s) const;
    // SQL date literal of a date value; Empty when the value is not a date.
    Variant FormatDBFecha(const Variant& fecha, bool includeTime = false,
                          bool forQuery = false) const;
    // Condition comparing the date column `feField` with a date, part by
    // part; Empty on kind 3 or for a value that is not a date.
    Variant FormatQRFecha(const std::string& feField, const Variant& fecha,
                          bool includeTime = false) const;
    // Date-part code ("day", "month", "year", "hour", "minute", "second") for
    // the kind; Empty for any other name.
    Variant DPART(const std::string& partType) const;
    // Date functions written for the kind; Empty for an unknown part.
    Variant dbDATEPART(const std::string& partType, const std::string& dateField) const;
    Variant dbDATEADD(const std::string& partType, const Variant& number,
                      const std::string& dateField) const;
    Variant dbDATEDIFF(const std::string& partType, const std::string& dateField1,
                       const std::string& dateField2) const;
    // Column type for the kind ("date" -> "datetime", "money" ->
    // "numeric(15,4)" on kind 3, "image" -> "longbinary" on kind 2 ...).
    std::string dbDTYPE(const std::string& dataType) const;
    // Column name for the kind (kind 3 keeps 18 characters).
    std::string dbChkFName(const std::string& fieldName) const;
    // Table name for the kind (kind 3 drops the schema).
    std::string dbChkTName(const std::string& tableName) const;
    // Null replaced by 0 (cmNumber) or "" (cmText); other values unchanged.
    Variant NullToZero(const Variant& data, VariableType varType = cmText) const;
    // `numero` formatted with `formato`, right-aligned in exactly as many
    // characters as the picture has (cut on the left when longer).
    std::string FormatR(const Variant& numero, const std::string& formato) const;
    // True when the text is not empty and every character is a-z (any case)
    // or, with cmAlphaNum, 0-9.
    bool isAlpha(const std::string& text, TextType textType = cmAlphaNum) const;
    // Alias clause for the kind.
    std::string SQLAlias(const std::string& field, const std::string& alias) const;
    // A fresh temporary table name from the current time ("tbl" on kinds 2
    // and 4, "#tbl" on kinds 1 and 3).
    std::string SQLTempTable() const;
    // The same, named after a given moment.
    std::string SQLTempTable(const Date& at) const;

    // The integer part of `number` in Spanish words inside `formato`: the
    // first "&" takes the words and "%d" the d-digit fraction.
    std::string NumToWord(const Variant& number, const std::string& formato = "") const;
    // Expected check character of an RFC (12 or 13 characters), or "" when
    // the length is wrong.
    std::string RFCValido(const std::string& rfc) const;

  private:
    int kind_ = cmUseAccess;
};

// The integer part of a non-negative amount in Spanish words ("UN MIL
// QUINIENTOS"); "Cero" for zero and negative amounts, "CERO" below one peso,
// "" from 10^12 on.
std::string NumberToWords(Currency amount);

}  // namespace sysfuncs
