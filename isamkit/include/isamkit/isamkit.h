/*
 * isamkit: data files (".dbf") and B+-tree key files (".idx") of the
 * DOS-era payroll product, read and written byte for byte.
 *
 * Conventions
 * -----------
 * - Plain C entry points with the platform's normal calling convention; no
 *   C++ type crosses this interface.
 * - Handles are non-zero 32-bit values. Data-file handles (d...) and key-file
 *   handles (k...) are separate; a stale or foreign handle gives error 17
 *   (data) or 56 (key file).
 * - Results: entry points returning a handle or a record number give 0 on
 *   failure; the others give 1 (or a count) on success and -1 on failure,
 *   except where stated (the k-walks give -2/-3 at the ends). Every failure
 *   sets the last error: dgeterr() for the data-file layer, kgeterr() for the
 *   key-file layer. dbmsmsg() gives the message of any code.
 * - Text arguments are NUL-terminated single-byte strings (the old files use
 *   the DOS code page; the library never converts text). Keys are raw bytes
 *   of exactly the key file's key length (they may contain NUL bytes).
 * - Output buffers: dgetfld needs 129 bytes; dreclen 4; dbmsmsg 64;
 *   dgetdfld title 16, code 5, type 2, nulls 2; dgetdidx name 16, type 2,
 *   field list 80 (codes joined by "+"). Key outputs need the key length.
 * - Files are opened for each call and closed afterwards, unless the handle
 *   holds a lock (dlock, klock) or a key file was opened to stay open.
 *   Writers lock with byte-range locks over the whole file, retried about ten
 *   times a second apart; a lock that cannot be had is reported through the
 *   lock-message callback ("in locking", "KSAM") and fails with error 105.
 * - Not thread-safe: one thread at a time (the library keeps its last errors
 *   and handle tables in process-wide state).
 * - A damaged, truncated or hostile file gives an error (8, 11, 12, 13, 60,
 *   61, ...), never a crash; a failed write leaves the files as they were
 *   after the last completed write.
 */
#ifndef ISAMKIT_ISAMKIT_H
#define ISAMKIT_ISAMKIT_H

#include <stdint.h>

#if defined(__GNUC__)
#define ISAM_API __attribute__((visibility("default")))
#else
#define ISAM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- data files ---------------------------------------------------------- */

/* Creates an empty data file (extension forced to ".dbf"); no_reuse != 0 makes
 * deleted slots never be reused. Returns a handle, 0 on failure. */
ISAM_API int32_t dcreate(const char* file_name, int32_t no_reuse);
/* Opens a data file (extension forced to ".dbf"). Handle, 0 on failure. */
ISAM_API int32_t dopen(const char* file_name);
/* Releases a handle (and its index). 1, or -1 for a bad handle. */
ISAM_API int32_t dclose(int32_t h);
/* Closes every open data-file handle. Returns 1. */
ISAM_API int32_t dcloseall(void);
/* Closes the handle and removes its data file. 1 / -1. */
ISAM_API int32_t ddestroy(int32_t h);

/* Adds a field: type 'c' text, 'd' date, 'e' extended text, 'l' logical,
 * 'n' numeric (first character of type); nulls "Y"/"y" lets the field be
 * null. Records already in the file get the field's empty value. 1 / -1. */
ISAM_API int32_t daddfld(int32_t h, const char* title, const char* code, const char* type,
                         int32_t length, int32_t decimals, const char* nulls);
/* Removes a field that no index uses. 1 / -1. */
ISAM_API int32_t ddelfld(int32_t h, const char* code);
/* Adds an index: name of at most 8 characters (".idx" appended), type 'u'
 * unique, 'd' duplicates, 'a' duplicates without regard to case, the key
 * file's block size, and the key's field codes joined by "+". The key file
 * is filled from the records. 1 / -1. */
ISAM_API int32_t daddidx(int32_t h, const char* name, const char* type, int32_t block_size,
                         const char* fields);
/* Removes an index and its key file. 1 / -1. */
ISAM_API int32_t ddelidx(int32_t h, const char* name);

/* Clears the record buffer to every field's empty value. 1 / -1. */
ISAM_API int32_t dclnbuf(int32_t h);
/* Stores a value (text) into the record buffer, validated by the field's
 * type. field_no from 1, or 0 to look the field up by its code. 1 / -1. */
ISAM_API int32_t dputfld(int32_t h, int32_t field_no, const char* code, const char* value);
/* Formats a field of the record buffer into out (129 bytes). Returns the
 * text's length, -1 on failure. */
ISAM_API int32_t dgetfld(int32_t h, int32_t field_no, const char* code, char* out);

/* Writes the buffer as a new record and adds its keys. Record number, 0. */
ISAM_API int32_t daddrec(int32_t h);
/* Deletes the current record and its keys. Its number, 0 on failure. */
ISAM_API int32_t ddelrec(int32_t h);
/* Rewrites the current record from the buffer, updating changed keys. */
ISAM_API int32_t dmodrec(int32_t h);
/* Keeps the file (and its key files) open and locked across calls. */
ISAM_API int32_t dlock(int32_t h);
ISAM_API int32_t dunlock(int32_t h);

/* Navigation: the record read into the buffer, 0 at an end or on failure
 * (error 20 before the first record, 21 after the last). In key order when
 * an index is active, otherwise in record-number order. */
ISAM_API int32_t dgetfirst(int32_t h);
ISAM_API int32_t dgetlast(int32_t h);
ISAM_API int32_t dgetnext(int32_t h);
ISAM_API int32_t dgetprev(int32_t h);
ISAM_API int32_t dgetrec(int32_t h);

/* Makes the index active whose name begins with the given name (compared
 * over its length, at most 8 characters, byte for byte). Index number from
 * 1, -1 when none has that name. */
ISAM_API int32_t didxon(int32_t h, const char* name);
/* No index: record-number order. Returns 1. */
ISAM_API int32_t didxoff(int32_t h);
/* Reads the record of a key of the active index (exact for unique indexes,
 * the field part for the others); without an index, the record `record_no`
 * (key must be empty). Record number, 0 when not found. */
ISAM_API int32_t didxgetrec(int32_t h, const char* key, int32_t record_no);
/* Reads the record of the first key not below the prefix. Record number, 0. */
ISAM_API int32_t didxgetapp(int32_t h, const char* prefix, int32_t prefix_length);
/* 1 when the key exists in the active index, 0 when not, -1 on failure. */
ISAM_API int32_t didxchkkey(int32_t h, const char* key);
/* Remembers the current position / returns to it (reading the record). */
ISAM_API int32_t dputmark(int32_t h);
ISAM_API int32_t dgetmark(int32_t h);
/* Rebuilds the file without its deleted records (renumbered) and every key
 * file. 1 / -1. */
ISAM_API int32_t drecreate(int32_t h);

ISAM_API int32_t dnofields(int32_t h);
ISAM_API int32_t dnoindexs(int32_t h);
/* Record length; writes the version as "2.0" (or "1.x") into version (4). */
ISAM_API int32_t dreclen(int32_t h, char* version);
/* Highest record number ever used; number of active records. */
ISAM_API int32_t dmaxrec(int32_t h);
ISAM_API int32_t dusedrec(int32_t h);
/* Describes a field (by number from 1, or 0 to look up `code`). Returns the
 * title's length, -1 on failure. */
ISAM_API int32_t dgetdfld(int32_t h, int32_t field_no, char* title, char* code, char* type,
                          int32_t* length, int32_t* decimals, char* nulls);
/* Describes an index (by number from 1, or 0 to look up `name`). 1 / -1. */
ISAM_API int32_t dgetdidx(int32_t h, int32_t index_no, char* name, char* type, int32_t* block_size,
                          char* fields);

/* The message of an error code into out (64 bytes); returns its length. */
ISAM_API int32_t dbmsmsg(int32_t code, char* out);
/* The last data-file error. */
ISAM_API int32_t dgeterr(void);

/* ---- key files ------------------------------------------------------------ */

/* Creates a key file: block size (0 = 512, clamped to 256..2048), key
 * length. Handle, 0 on failure (55 when no two keys fit a block). */
ISAM_API int32_t kcreate(const char* file_name, int32_t block_size, int32_t key_length);
/* Opens a key file; keep_open != 0 keeps it open until kclose. */
ISAM_API int32_t kopen(const char* file_name, int32_t keep_open);
ISAM_API int32_t kclose(int32_t h);
ISAM_API int32_t klock(int32_t h);
ISAM_API int32_t kunlock(int32_t h);
/* Writes the header. */
ISAM_API int32_t kflush(int32_t h);
ISAM_API int32_t kblksize(int32_t h);
ISAM_API int32_t klenkey(int32_t h);
/* Adds a key; 51 when it exists. */
ISAM_API int32_t kadd(int32_t h, const void* key, int32_t record_no);
/* Deletes a key; its record number into *record_no. 52 when absent. */
ISAM_API int32_t kdel(int32_t h, const void* key, int32_t* record_no);
/* Replaces old_key (its record number out) by new_key. */
ISAM_API int32_t kmodify(int32_t h, const void* old_key, int32_t* old_record_no,
                         const void* new_key, int32_t record_no);
/* Finds a key; the cursor stands on it. 1, or -1 with 52. */
ISAM_API int32_t kgetkey(int32_t h, const void* key, int32_t* record_no);
/* First key not below the prefix (padded with zero bytes): 1; -3 when every
 * key is below it; -1 on error (53 empty file, 57 prefix too long). */
ISAM_API int32_t kgetapp(int32_t h, const void* prefix, int32_t prefix_length, void* key_out,
                         int32_t* record_no);
/* Walks: 1 on a key; -3 (first, next) / -2 (last, previous) at the ends. */
ISAM_API int32_t kgetfirst(int32_t h, void* key_out, int32_t* record_no);
ISAM_API int32_t kgetlast(int32_t h, void* key_out, int32_t* record_no);
ISAM_API int32_t kgetnxt(int32_t h, void* key_out, int32_t* record_no);
ISAM_API int32_t kgetprv(int32_t h, void* key_out, int32_t* record_no);
/* The key under the cursor. */
ISAM_API int32_t kgetcurr(int32_t h, void* key_out, int32_t* record_no);
/* Saves the cursor / returns to it (the key under it into the outputs). */
ISAM_API int32_t kputmark(int32_t h);
ISAM_API int32_t kgetmark(int32_t h, void* key_out, int32_t* record_no);
/* The last key-file error. */
ISAM_API int32_t kgeterr(void);

/* ---- library settings and maintenance -------------------------------------- */

/* Receives the lock failure message (text "in locking", caption "KSAM");
 * null restores the default (standard error). */
typedef void (*isam_message_fn)(const char* text, const char* caption, void* user);
ISAM_API void isam_set_lock_message(isam_message_fn fn, void* user);
/* Lock attempts and the wait between them (default 10 attempts, 1000 ms). */
ISAM_API void isam_set_lock_retry(int32_t attempts, int32_t interval_ms);
/* Checks a data file and its key files: every active record's keys present
 * and pointing at it, key order, leaf chains, free lists and counts. Returns
 * 1 when sound; 0 with the first problem described in report (size bytes);
 * -1 for a bad handle. */
ISAM_API int32_t isam_check(int32_t h, char* report, int32_t size);
/* Checks one key file's structure; key_count_out receives its key count. */
ISAM_API int32_t isam_check_keyfile(const char* file_name, char* report, int32_t size,
                                    int32_t* key_count_out);

#ifdef __cplusplus
}
#endif

#endif /* ISAMKIT_ISAMKIT_H */
