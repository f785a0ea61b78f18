// The table of the system's errors, and inputs that once escaped as
// standard-library exceptions.
#include "sysfuncs/errors.h"

#include <gtest/gtest.h>

#include <set>

#include "sysfuncs/database.h"
#include "testsupport/errors.h"
#include "testsupport/tempdir.h"

using namespace sysfuncs;

TEST(ErrorTable, EachNamedErrorHasItsNumberAndText) {
    struct Case {
        Err id;
        long number;
        const char* detail;
        const char* text;
    } cases[] = {
        {Err::kOverflow, 6, "", "Desbordamiento"},
        {Err::kDivisionByZero, 11, "", "División entre cero"},
        {Err::kItemNotFound, 3265, "", "Elemento no encontrado en esta colección."},
        {Err::kNoCurrentRecord, 3021, "", "No hay registro activo."},
        {Err::kTableExists, 3010, "nomAcum", "La tabla 'nomAcum' ya existe."},
        {Err::kNotInitialised, 1010, "", "No se inicializo la clase (Sub SetInit)"},
        {Err::kConnectionBusy, 3667, "", "Otra operación impide que se ejecute esta operación."},
        {Err::kNoReadPermission, 3112, "x",
         "No se pueden leer los registros; no tiene permiso de lectura en 'x'."},
    };
    for (const auto& c : cases) {
        const Error e = MakeError(c.id, "src", c.detail);
        EXPECT_EQ(e.Number(), c.number) << c.text;
        EXPECT_EQ(e.Source(), "src");
        EXPECT_EQ(e.Description(), c.text);
    }
    // The table lists every name once, in order.
    const auto& table = ErrorTable();
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(static_cast<size_t>(table[i].id), i);
}

TEST(ReadNumber, ReportsOverflowAsErrorSix) {
    struct Case {
        const char* text;
        long error;  // 0: reads
        double value;
    } cases[] = {
        {"12.5", 0, 12.5}, {"-3", 0, -3},    {".5", 0, 0.5}, {"1e3", 0, 1000},
        {"1e999", 6, 0},   {"1e-999", 0, 0}, {"abc", 13, 0}, {"", 13, 0},
    };
    for (const auto& c : cases) {
        const Error e = testsupport::ErrorOf([&] { EXPECT_EQ(ReadNumber(c.text), c.value); });
        EXPECT_EQ(e.Number(), c.error) << c.text;
    }
    EXPECT_EQ(testsupport::ErrorOf([] { ReadNumber(std::string(400, '9')); }).Number(), 6);
    EXPECT_EQ(testsupport::ErrorOf([] { ReadInteger("99999999999999999999"); }).Number(), 6);
}

TEST(ReadNumber, HugeLiteralInSqlIsTheSystemsError) {
    testsupport::TempDir dir;
    const std::string path = dir.file("e.mdb");
    CDataBase::CreateDatabase(path);
    CDataBase db;
    db.OpenDB(path);
    db.Execute("CREATE TABLE t (a double)");
    const Error e = testsupport::ErrorOf([&] { db.Execute("INSERT INTO t (a) VALUES (1e999)"); });
    EXPECT_EQ(e.Number(), 6);
    EXPECT_EQ(e.Source(), "SQLExecute");
    EXPECT_EQ(e.Description(), "Desbordamiento");
}
