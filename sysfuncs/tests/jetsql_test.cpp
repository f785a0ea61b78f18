// The file engine's dialect as the system writes it, translated for SQLite.
#include "jetsql_int.h"

#include <gtest/gtest.h>

#include "sysfuncs/error.h"

using sysfuncs::jetsql::Param;
using sysfuncs::jetsql::Translate;

namespace {

// The parameters rendered back as text, to compare in one line.
std::string Params(const std::vector<Param>& ps) {
    std::string out;
    for (const auto& p : ps) {
        if (!out.empty()) out += "|";
        if (p.kind == Param::kInteger)
            out += "i:" + std::to_string(p.i);
        else if (p.kind == Param::kReal)
            out += "r:" + std::to_string(p.r);
        else
            out += "t:" + p.text;
    }
    return out;
}

}  // namespace

TEST(JetSql, Translations) {
    struct Case {
        const char* jet;
        const char* sqlite;
        const char* params;
        const char* why;
    } cases[] = {
        {"SELECT * FROM nomProceso WHERE FeIniAn <= #jan 5, 2008#",
         "SELECT * FROM nomProceso WHERE FeIniAn <= ?", "t:2008-01-05 00:00:00", "date literal"},
        {"UPDATE nomProceso SET FeIniAn = 'ene 05, 2008' WHERE Periodo = 'Quincena'",
         "UPDATE nomProceso SET FeIniAn = ? WHERE Periodo = ?", "t:2008-01-05 00:00:00|t:Quincena",
         "Spanish month literal"},
        {"SELECT * FROM t WHERE F = #dec 31, 2008 9:5:3#", "SELECT * FROM t WHERE F = ?",
         "t:2008-12-31 09:05:03", "date and time"},
        {"SELECT * FROM t WHERE F = #1/5/2008#", "SELECT * FROM t WHERE F = ?",
         "t:2008-01-05 00:00:00", "month first inside # #"},
        {"INSERT INTO t (a) VALUES ('O''Hara' & Chr(124) & '1')",
         "INSERT INTO t (a) VALUES (? || Chr(?) || ?)", "t:O'Hara|i:124|t:1", "& and Chr"},
        {"INSERT INTO t (a) VALUES ('jan 5, 2008 is a date, jan 5 is not')",
         "INSERT INTO t (a) VALUES (?)", "t:jan 5, 2008 is a date, jan 5 is not",
         "text is never altered"},
        {"INSERT INTO t (a, b) VALUES ('#x# & \"y\"', 12.50)", "INSERT INTO t (a,b) VALUES (?,?)",
         "t:#x# & \"y\"|r:12.500000", "signs inside text stay"},
        {"SELECT DATEPART(\"m\",FeMov) FROM t", "SELECT DATEPART('m',FeMov) FROM t", "",
         "double-quoted text; select lists keep their literals"},
        {"SELECT TOP 5 TrabID FROM t ORDER BY TrabID",
         "SELECT TrabID FROM t ORDER BY TrabID LIMIT 5", "", "TOP"},
        {"SELECT * FROM t WHERE x IN (SELECT TOP 1 y FROM u ORDER BY 1)",
         "SELECT * FROM t WHERE x IN (SELECT y FROM u ORDER BY 1 LIMIT 1)", "",
         "TOP in a sub-query"},
        {"SELECT TrabID, Nombre INTO tbl1435227 FROM nomTrabajadores WHERE Activo = 's'",
         "CREATE TABLE tbl1435227 AS SELECT TrabID,Nombre FROM nomTrabajadores WHERE Activo = 's'",
         "", "SELECT INTO"},
        {"SELECT a / b, a MOD b, True, False FROM t", "SELECT a * 1.0 / b,a % b,-1,0 FROM t", "",
         "division, MOD and booleans"},
        {"SELECT * FROM t WHERE IsNull(a) AND Left(b, 2) = 'ab'",
         "SELECT * FROM t WHERE JETISNULL(a) AND JETLEFT(b,?) = ?", "i:2|t:ab",
         "renamed functions"},
        {"CREATE TABLE nomCateg (CatID varchar(3) NOT NULL CONSTRAINT PKnomCateg PRIMARY KEY, "
         "Descripcion varchar(40), PerBase money, FeAlta datetime)",
         "CREATE TABLE nomCateg (CatID varchar(3) COLLATE NOCASE NOT NULL CONSTRAINT PKnomCateg "
         "PRIMARY "
         "KEY,Descripcion varchar(40) COLLATE NOCASE,PerBase money,FeAlta datetime)",
         "", "text columns compare without case; DDL keeps literals"},
        {"ALTER TABLE nomEmpresa ADD COLUMN Version int",
         "ALTER TABLE nomEmpresa ADD COLUMN Version int", "", "ADD COLUMN"},
        {"ALTER TABLE t ADD COLUMN c varchar(10)",
         "ALTER TABLE t ADD COLUMN c varchar(10) COLLATE NOCASE", "", "added text column"},
        {"SELECT TrabID, SUM(Acum) FROM nomAcum GROUP BY TrabID, 2 ORDER BY 2 DESC, 1",
         "SELECT TrabID,SUM(Acum) FROM nomAcum GROUP BY TrabID,2 ORDER BY 2 DESC,1", "",
         "ordinals of ORDER BY and GROUP BY stay"},
        {"DELETE FROM nomMovimientos WHERE FPago = 'q'",
         "DELETE FROM nomMovimientos WHERE FPago = ?", "t:q", "delete"},
        {"SELECT COUNT(*) FROM t", "SELECT COUNT(*) FROM t", "", "star"},
    };
    for (const auto& c : cases) {
        const auto t = Translate(c.jet);
        EXPECT_EQ(t.sql, c.sqlite) << c.why;
        EXPECT_EQ(Params(t.params), c.params) << c.why;
    }
}

TEST(JetSql, MoneyAssignmentsAreRounded) {
    auto isMoney = [](const std::string& table, const std::string& column) {
        return table == "nomPyDFijas" && (column == "Saldo" || column == "PendXApl");
    };
    const auto t = Translate(
        "UPDATE nomPyDFijas SET Saldo = Saldo - 10.5, SigPeriodo = SigPeriodo + 1, PendXApl = 0 "
        "WHERE TrabID = 5",
        isMoney);
    EXPECT_EQ(
        t.sql,
        "UPDATE nomPyDFijas SET Saldo = CUR(Saldo - ?),SigPeriodo = SigPeriodo + ?,PendXApl = "
        "CUR(?) WHERE TrabID = ?");
}

TEST(JetSql, UnreadableTextIsASyntaxError) {
    for (const char* bad :
         {"SELECT 'abc", "SELECT [abc FROM t", "SELECT * FROM t WHERE a = #jan 5",
          "SELECT * FROM t WHERE a = #not a date#", "SELECT TOP 5 PERCENT a FROM t"}) {
        try {
            Translate(bad);
            ADD_FAILURE() << bad;
        } catch (const sysfuncs::Error& e) {
            EXPECT_EQ(e.Number(), 3075) << bad;
        }
    }
}

TEST(JetSql, DateLiteralForms) {
    using sysfuncs::jetsql::JetDateLiteralToIso;
    using sysfuncs::jetsql::TextDateLiteralToIso;
    EXPECT_EQ(TextDateLiteralToIso("ene 05, 2008"), "2008-01-05 00:00:00");
    EXPECT_EQ(TextDateLiteralToIso("Aug 15, 2008 23:59:59"), "2008-08-15 23:59:59");
    EXPECT_EQ(TextDateLiteralToIso("2008-02-29"), "2008-02-29 00:00:00");
    EXPECT_EQ(TextDateLiteralToIso("2009-02-29"), "");
    EXPECT_EQ(TextDateLiteralToIso("05/01/2008"), "") << "slashed text is not taken for a date";
    EXPECT_EQ(TextDateLiteralToIso("Quincena"), "");
    EXPECT_EQ(JetDateLiteralToIso("12/31/2008"), "2008-12-31 00:00:00");
    EXPECT_EQ(JetDateLiteralToIso("10:30:00"), "1899-12-30 10:30:00");
}

TEST(JetSql, StatementsOfOneShapeReuseTheirTranslation) {
    using sysfuncs::jetsql::ParamsFromShape;
    using sysfuncs::jetsql::Plan;
    using sysfuncs::jetsql::ScanShape;
    using sysfuncs::jetsql::Shape;
    Plan plan;
    Translate("INSERT INTO t (a, b, c) VALUES (1, 'ene 05, 2008', #jan 6, 2008#)", {}, &plan);
    Shape shape;
    std::vector<Param> ps;
    ASSERT_TRUE(ScanShape("INSERT INTO t (a, b, c) VALUES (22.5, 'An''a', #feb 1, 2009#)", shape));
    ASSERT_TRUE(ParamsFromShape(shape, plan, ps));
    EXPECT_EQ(Params(ps), "r:22.500000|t:An'a|t:2009-02-01 00:00:00");
    ASSERT_TRUE(ScanShape("INSERT INTO t (a, b, c) VALUES (1, 'x', #nunca#)", shape));
    EXPECT_THROW(ParamsFromShape(shape, plan, ps), sysfuncs::Error)
        << "a bad date is still refused";

    // Literals kept in the text must repeat for the translation to be reused.
    Plan top;
    Translate("SELECT TOP 5 a, 'x' FROM t WHERE b = 1", {}, &top);
    ASSERT_TRUE(ScanShape("SELECT TOP 5 a, 'x' FROM t WHERE b = 2", shape));
    EXPECT_TRUE(ParamsFromShape(shape, top, ps));
    EXPECT_EQ(Params(ps), "i:2");
    ASSERT_TRUE(ScanShape("SELECT TOP 6 a, 'x' FROM t WHERE b = 2", shape));
    EXPECT_FALSE(ParamsFromShape(shape, top, ps));
    ASSERT_TRUE(ScanShape("SELECT TOP 5 a, 'y' FROM t WHERE b = 2", shape));
    EXPECT_FALSE(ParamsFromShape(shape, top, ps));
    EXPECT_FALSE(ScanShape("SELECT 'abc FROM t", shape));
}
