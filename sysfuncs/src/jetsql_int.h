// Translation of the SQL the system writes for the desktop database kind
// (the file engine's dialect) into SQLite's dialect.
//
// What changes:
//   #jan 5, 2008#, #1/5/2008#          ISO text '2008-01-05 00:00:00'
//   'ene 05, 2008 9:5:3', '2008-01-05'  ISO text, only where the literal meets
//                                      a date column (compared, assigned,
//                                      inserted) or is an argument of a date
//                                      function; elsewhere text stays as typed
//   "text"                             'text' (double quotes delimit text)
//   a & b + c                          (a) || (b + c): & binds below + and -
//   a \ b                              JETIDIV(a, b) (integer division)
//   a / b                              a * 1.0 / b (division is never integer)
//   a MOD b                            a % b
//   True, False                        -1, 0
//   (x = y) = True                     (-(x = y)) = -1: comparisons used as a
//                                      value are -1 when true
//   SELECT TOP n ...                   ... LIMIT n
//   SELECT cols INTO t FROM ...        the SELECT alone (selectInto, target);
//                                      the connection creates t and fills it
//   IsNull(x), Left(x,n), Right(x,n)   JETISNULL(x), JETLEFT(x,n), JETRIGHT(x,n)
//   varchar(n), char(n), text          the same + COLLATE ES (Spanish order,
//                                      in CREATE/ALTER)
//   memo, longtext                     text COLLATE ES (kept as typed)
//   money, currency                    the same + a CHECK of the money range
//   UPDATE t SET m = expr              m = CUR(expr) for money columns
//   INSERT INTO t (m) VALUES (v)       CUR(v) for money columns
//
// Literals of SELECT/INSERT/UPDATE/DELETE statements become parameters
// (except in select lists, ORDER BY/GROUP BY and LIMIT, and beyond the
// engine's limit of parameters), so that statements of one shape share a
// prepared statement.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sysfuncs::jetsql {

struct Param {
    enum Kind { kInteger, kReal, kText } kind = kText;
    int64_t i = 0;
    double r = 0;
    std::string text;
};

enum class StatementKind { kSelect, kInsert, kUpdate, kDelete, kCreate, kAlter, kDrop, kOther };

struct Translated {
    std::string sql;            // SQLite text, with "?" for parameters
    std::vector<Param> params;  // values of the "?" in order
    StatementKind kind = StatementKind::kOther;
    bool selectInto = false;  // was SELECT ... INTO (sql is the SELECT alone)
    std::string target;       // table named by CREATE/DROP/ALTER/INTO/INSERT/UPDATE/DELETE
    // Per result column of a SELECT whose list names no "*": true when the
    // column is an expression over money columns (sums, differences) that
    // reads as money. Empty when unknown.
    std::vector<bool> moneyResult;
};

// What the translation needs to know of the database's tables.
enum class ColumnKind { kUnknown, kPlain, kText, kMoney, kDate };
class SchemaInfo {
  public:
    virtual ~SchemaInfo() = default;
    // True when a table or view of that name exists (any case).
    virtual bool IsTable(const std::string& name) = 0;
    // The kind of a column of a table; kUnknown when it has no such column.
    virtual ColumnKind Kind(const std::string& table, const std::string& column) = 0;
    // The table's columns in their order.
    virtual std::vector<std::string> Columns(const std::string& table) = 0;
};

// The most parameters a statement gets; further literals stay in the text.
constexpr size_t kMaxParams = 999;
// The money range of the file kind (the DB2 kind's numeric(15,4)).
constexpr const char* kMoneyMax = "99999999999.9999";

// Where each literal of the original text went: a parameter slot, or kept
// in the text (then a statement of the same shape must repeat it exactly).
struct Plan {
    std::vector<int> paramOf;            // per literal of the text: slot, or -1
    std::vector<std::string> inlineRaw;  // per literal kept in the text: its raw text
    std::vector<char> dateOf;            // per literal: a text that meets a date
    size_t paramCount = 0;
    bool valid = false;  // every literal accounted for
};

// The text of a statement with its literals cut out, and the literals.
struct Shape {
    struct Literal {
        enum Kind { kNumber, kText, kDQText, kDate } kind;
        std::string_view raw;  // as written, with its delimiters
    };
    std::string key;  // the text with each literal replaced by a marker
    std::vector<Literal> literals;
};

// Cuts the literals out of a statement. False when the text cannot be cut
// (an unclosed literal or bracket): translate it in full instead.
bool ScanShape(std::string_view sql, Shape& out);
// The parameters for a statement of a known shape; false when a literal that
// the plan keeps in the text differs. Throws 3075 for a date literal that is
// not a date.
bool ParamsFromShape(const Shape& shape, const Plan& plan, std::vector<Param>& out);

// Translates one statement. Throws sysfuncs::Error 3075 for text that cannot
// be read (unclosed literal or bracket, a date literal that is not a date, a
// NUL character outside a literal that becomes a parameter) and 6 for a
// number too large. With `schema` (may be null) column kinds are known; with
// `plan`, records where every literal of `sql` went.
Translated Translate(const std::string& sql, SchemaInfo* schema = nullptr, Plan* plan = nullptr);

// "yyyy-mm-dd hh:mm:ss" of a date written as the file engine's date literal
// content ("jan 5, 2008", "1/5/2008", "2008-01-05"); empty when not a date.
std::string JetDateLiteralToIso(const std::string& text);
// The same for a text literal: only the month-name form ("ene 05, 2008
// 9:5:3") and ISO forms count as dates.
std::string TextDateLiteralToIso(const std::string& text);

// The kind of a statement from its first word.
StatementKind KindOfText(std::string_view sql);

// Splits SQL text into statements at ";" outside literals.
std::vector<std::string> SplitStatements(const std::string& sql);

// An SQL statement cut to a length fit for an error message.
std::string ShortSql(const std::string& sql);

}  // namespace sysfuncs::jetsql
