// Functions of the file engine's SQL dialect, registered in SQLite:
// IIF, CHR, ASC, DATEPART, DATEADD, DATEDIFF, DATESERIAL, YEAR, MONTH, DAY,
// HOUR, MINUTE, SECOND, WEEKDAY, NOW, DATE(), JETLEFT, JETRIGHT, MID, LEN,
// UCASE, LCASE, SPACE, INSTR(start, a, b), VAL, CINT, CLNG, CDBL, CCUR,
// CSTR, CDATE, INT, FIX, SGN, NZ, JETISNULL, FORMAT and CUR (round to four
// decimals, used for money columns).
//
// Dates are ISO text "yyyy-mm-dd hh:mm:ss"; a number is read as a serial
// date. A failure is reported with the text "#<number>#<description>",
// which the connection turns into an engine error.
#pragma once

struct sqlite3;

namespace sysfuncs::jetfunctions {

void Register(sqlite3* db);
// The collation ES (Spanish order, case ignored), LIKE with the wildcards
// * ? # and [list], exact sum/total/avg, and JETIDIV (integer division).
void RegisterReplacements(sqlite3* db);

}  // namespace sysfuncs::jetfunctions
