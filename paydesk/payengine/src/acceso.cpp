/*
 * Loads the two access keys from the control table, decides the form in which a key is stored, and
 * makes the key columns wide enough for that form. Hashing and comparing are left to sysfuncs, so
 * the key functions here hold no state. INIT swallows its sysfuncs errors and leaves empty keys,
 * while the widening step runs under the shared Guard.
 */
#include "payengine/acceso.h"

#include "engine_int.h"
#include "sysfuncs/passwordhash.h"
#include "sysfuncs/strings.h"

namespace payengine {

void CAcceso::INIT(std::shared_ptr<CInit> init) {
    init_ = std::move(init);
    adm_.clear();
    usr_.clear();
    loaded_ = false;
    try {
        // Thrown inside the try, so a null context ends like a failed query: empty keys, loaded_
        // false and no exception for the caller.
        if (!init_)
            throw sysfuncs::Error(1010, "Acceso", "No se inicializo la clase (Propiedad INIT)");
        auto rs = init_->DBO().OpenRS(
            "SELECT CveAccesoADM, CveAccesoUSR FROM " + init_->GLB().TblControl(),
            sysfuncs::dbOpenForwardOnly);
        if (!rs->IsEOF()) {
            const sysfuncs::Variant a = rs->Fields(0), u = rs->Fields(1);
            adm_ = a.IsNull() ? "" : sysfuncs::Trim(a.ToString());
            usr_ = u.IsNull() ? "" : sysfuncs::Trim(u.ToString());
        }
        rs->Close();
        // Set even when the control table has no row: loaded_ tells a completed read from a failed
        // one, not whether keys exist.
        loaded_ = true;
    } catch (const sysfuncs::Error&) {
        // Keys that cannot be read ask for nothing; the failure is not passed on.
        adm_.clear();
        usr_.clear();
    }
}

// An empty key stays empty, and a value already in hash form passes unchanged, so storing the same
// value again does not hash it twice.
std::string StoreAccessKey(const std::string& typed) {
    if (typed.empty() || IsHashedAccessKey(typed)) return typed;
    return sysfuncs::HashPassword(typed);
}

bool IsHashedAccessKey(const std::string& stored) {
    return sysfuncs::IsPasswordHash(stored);
}

bool CheckAccessKey(const std::string& stored, const std::string& typed) {
    return sysfuncs::CheckStoredSecret(stored, typed);
}

namespace {

// The declared width of a key column, or -1 when it cannot be told.
int KeyColumnWidth(CInit& init, const std::string& column) {
    auto& db = init.DBO();
    std::string sql;
    switch (db.DataBaseType()) {
        case sysfuncs::cmUseSQLServer:
            sql =
                "SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME "
                "= " +
                init.FN().Quotes(init.GLB().TblControl()) +
                " AND COLUMN_NAME = " + init.FN().Quotes(column);
            break;
        case sysfuncs::cmUseDB2:
            // DB2 keeps unquoted names in upper case in its catalog and PostgreSQL folds them to
            // lower case, so the names are converted before they are compared.
            sql = "SELECT LENGTH FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'PEMIX' AND TABNAME = " +
                  init.FN().Quotes(init.FN().dbChkTName(init.GLB().TblControl())) +
                  " AND COLNAME = " + init.FN().Quotes(sysfuncs::Upper(column));
            break;
        case sysfuncs::cmUsePostgreSQL:
            sql =
                "SELECT character_maximum_length FROM information_schema.columns WHERE "
                "table_schema = current_schema() AND table_name = " +
                init.FN().Quotes(sysfuncs::Lower(init.GLB().TblControl())) +
                " AND column_name = " + init.FN().Quotes(sysfuncs::Lower(column));
            break;
        default:
            return -1;  // the file engine does not limit text widths
    }
    auto rs = db.OpenRS(sql, sysfuncs::dbOpenForwardOnly);
    const int width =
        rs->IsEOF() || rs->Fields(0).IsNull() ? -1 : static_cast<int>(rs->Fields(0).ToLong());
    rs->Close();
    return width;
}

}  // namespace

void WidenAccessKeyColumns(CInit& init) {
    detail::Guard("Acceso", [&] {
        for (const char* column : {"CveAccesoADM", "CveAccesoUSR"}) {
            const int width = KeyColumnWidth(init, column);
            // Skips columns whose width is unknown and those already wide enough, which makes
            // repeated runs harmless. SQL Server reports -1 for varchar(max), so such a column is
            // skipped too.
            if (width < 0 || width >= kAccessKeyWidth) continue;
            const std::string table = init.GLB().TblControl();
            const std::string type = "varchar(" + std::to_string(kAccessKeyWidth) + ")";
            // The engines differ in the syntax for changing a column type: SET DATA TYPE for DB2,
            // TYPE for PostgreSQL, and the bare type for SQL Server.
            if (init.DBO().DataBaseType() == sysfuncs::cmUseDB2)
                init.DBO().Execute("ALTER TABLE " + table + " ALTER COLUMN " + column +
                                   " SET DATA TYPE " + type);
            else if (init.DBO().DataBaseType() == sysfuncs::cmUsePostgreSQL)
                init.DBO().Execute("ALTER TABLE " + table + " ALTER COLUMN " + column + " TYPE " +
                                   init.FN().dbDTYPE(type));
            else
                init.DBO().Execute("ALTER TABLE " + table + " ALTER COLUMN " + column + " " + type);
        }
    });
}

}  // namespace payengine
