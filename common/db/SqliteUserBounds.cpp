/*
 * Provides two SQLite extensions for running user statements. The first is a wrapping VFS that
 * passes every call to the default VFS. For temporary files only (temp databases, temp journals,
 * transient databases and subjournals), it reserves their growth in one process-wide byte counter
 * and answers SQLITE_FULL once kUserTempSpaceBytes would be exceeded. UserStatementVfs registers
 * that VFS once and returns the name to open connections with. InstallLinearTextFunctions puts
 * byte-based versions of instr, replace and the trim family onto a single connection handle.
 */
#include "common/db/SqliteUserBounds.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <string_view>
#include <vector>

namespace zendrik
{

namespace
{

// Sum of the sizes reserved by every open wrapped temporary file, across all connections using
// this VFS. It is atomic so that connections on different threads can update it.
std::atomic<long long> tempBytes { 0 };

// The first member, base, must stay first so that the sqlite3_file pointer SQLite hands back can
// be cast to TempFile. The real VFS's file object sits directly after this struct in the same
// allocation, and size is the file end already counted in tempBytes.
struct TempFile {
    sqlite3_file base;
    sqlite3_file *inner;
    sqlite3_int64 size;
};

// Set inside the call_once in UserStatementVfs, before the VFS is registered, so every v* function
// sees it.
sqlite3_vfs *realVfs = nullptr;

// Takes `end` as the new size of `f` when the space allows.
bool grow(TempFile *f, sqlite3_int64 end)
{
    // Growth within the current size costs nothing.
    if (end <= f->size)
        return true;
    const long long delta = end - f->size;
    // The counter is added to first and rolled back if the limit is passed, so two files growing
    // at once cannot both slip under it. For example, with a limit of 100, a counter of 90, a size
    // of 10 and an end of 30, the delta is 20 and 110 exceeds 100, so the counter returns to 90
    // and grow gives false.
    if (tempBytes.fetch_add(delta) + delta > kUserTempSpaceBytes) {
        tempBytes.fetch_sub(delta);
        return false;
    }
    f->size = end;
    return true;
}

TempFile *temp(sqlite3_file *f)
{
    return reinterpret_cast<TempFile *>(f);
}

int tClose(sqlite3_file *f)
{
    // Gives the file's whole reservation back to the shared counter.
    tempBytes.fetch_sub(temp(f)->size);
    temp(f)->size = 0;
    return temp(f)->inner->pMethods->xClose(temp(f)->inner);
}
int tRead(sqlite3_file *f, void *buf, int amount, sqlite3_int64 offset)
{
    return temp(f)->inner->pMethods->xRead(temp(f)->inner, buf, amount, offset);
}
int tWrite(sqlite3_file *f, const void *buf, int amount, sqlite3_int64 offset)
{
    // offset + amount is the file end after this write. Space is reserved before any byte reaches
    // disk, so a refused write leaves the file untouched.
    if (!grow(temp(f), offset + amount))
        return SQLITE_FULL;
    return temp(f)->inner->pMethods->xWrite(temp(f)->inner, buf, amount, offset);
}
int tTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    const int rc = temp(f)->inner->pMethods->xTruncate(temp(f)->inner, size);
    // The reservation shrinks only after the real truncate succeeds.
    if (rc == SQLITE_OK && size < temp(f)->size) {
        tempBytes.fetch_sub(temp(f)->size - size);
        temp(f)->size = size;
    }
    return rc;
}
int tSync(sqlite3_file *f, int flags)
{
    return temp(f)->inner->pMethods->xSync(temp(f)->inner, flags);
}
int tFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return temp(f)->inner->pMethods->xFileSize(temp(f)->inner, size);
}
int tLock(sqlite3_file *f, int lock)
{
    return temp(f)->inner->pMethods->xLock(temp(f)->inner, lock);
}
int tUnlock(sqlite3_file *f, int lock)
{
    return temp(f)->inner->pMethods->xUnlock(temp(f)->inner, lock);
}
int tCheckReservedLock(sqlite3_file *f, int *out)
{
    return temp(f)->inner->pMethods->xCheckReservedLock(temp(f)->inner, out);
}
// A size hint makes the file that large at once: it is space taken.
int tFileControl(sqlite3_file *f, int op, void *arg)
{
    // For this opcode SQLite passes a pointer to an sqlite3_int64 holding the wanted size.
    if (op == SQLITE_FCNTL_SIZE_HINT && !grow(temp(f), *static_cast<sqlite3_int64 *>(arg)))
        return SQLITE_FULL;
    return temp(f)->inner->pMethods->xFileControl(temp(f)->inner, op, arg);
}
int tSectorSize(sqlite3_file *f)
{
    return temp(f)->inner->pMethods->xSectorSize(temp(f)->inner);
}
int tDeviceCharacteristics(sqlite3_file *f)
{
    return temp(f)->inner->pMethods->xDeviceCharacteristics(temp(f)->inner);
}

// Version 1: no memory mapping, so that every byte written passes tWrite.
const sqlite3_io_methods tempMethods = { 1, tClose, tRead, tWrite, tTruncate, tSync, tFileSize,
    tLock, tUnlock, tCheckReservedLock, tFileControl, tSectorSize, tDeviceCharacteristics, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr };

int vOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    constexpr int kTemporary = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL
        | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;
    // Main databases and their journals open directly on the real VFS with its own methods; the
    // extra TempFile space in their allocation goes unused.
    if (!(flags & kTemporary))
        return realVfs->xOpen(realVfs, name, file, flags, outFlags);
    auto *t = temp(file);
    // Points to the bytes right after the header, which szOsFile reserved for the real VFS.
    t->inner = reinterpret_cast<sqlite3_file *>(t + 1);
    // Cleared so a failed real open that sets no methods leaves base.pMethods null as well, and
    // SQLite then does not call xClose on the file.
    t->inner->pMethods = nullptr;
    t->size = 0;
    const int rc = realVfs->xOpen(realVfs, name, t->inner, flags, outFlags);
    t->base.pMethods = t->inner->pMethods ? &tempMethods : nullptr;
    return rc;
}
int vDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return realVfs->xDelete(realVfs, name, syncDir);
}
int vAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return realVfs->xAccess(realVfs, name, flags, out);
}
int vFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return realVfs->xFullPathname(realVfs, name, size, out);
}
int vRandomness(sqlite3_vfs *, int size, char *out)
{
    return realVfs->xRandomness(realVfs, size, out);
}
int vSleep(sqlite3_vfs *, int micro)
{
    return realVfs->xSleep(realVfs, micro);
}
int vCurrentTime(sqlite3_vfs *, double *out)
{
    return realVfs->xCurrentTime(realVfs, out);
}
int vGetLastError(sqlite3_vfs *, int size, char *out)
{
    // xGetLastError is optional in a VFS, so 0 is returned when it is absent.
    return realVfs->xGetLastError ? realVfs->xGetLastError(realVfs, size, out) : 0;
}
int vCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    if (realVfs->iVersion >= 2 && realVfs->xCurrentTimeInt64)
        return realVfs->xCurrentTimeInt64(realVfs, out);
    // xCurrentTime gives a Julian day number. Multiplying it by the milliseconds in a day converts
    // it, so 2460000.5 days becomes 212544043200000.
    double days = 0;
    const int rc = realVfs->xCurrentTime(realVfs, &days);
    *out = sqlite3_int64(days * 86400000.0);
    return rc;
}

// --- text functions ---

std::string_view bytesOf(sqlite3_value *v, bool blob)
{
    // The blob or text pointer is fetched before sqlite3_value_bytes so that the byte count
    // matches the chosen form.
    const void *p = blob ? sqlite3_value_blob(v) : sqlite3_value_text(v);
    const int n = sqlite3_value_bytes(v);
    return p ? std::string_view(static_cast<const char *>(p), size_t(n)) : std::string_view();
}

size_t utf8Chars(std::string_view s)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "hé" has 3 bytes and 2
    // characters.
    return size_t(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

const char *find(std::string_view hay, std::string_view needle)
{
    return static_cast<const char *>(memmem(hay.data(), hay.size(), needle.data(), needle.size()));
}

void instrFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const int t0 = sqlite3_value_type(argv[0]);
    const int t1 = sqlite3_value_type(argv[1]);
    // Returning without setting a result yields SQL NULL.
    if (t0 == SQLITE_NULL || t1 == SQLITE_NULL)
        return;
    // Both values are compared as raw bytes only when both are blobs; otherwise both are read as
    // text and the position is counted in characters.
    const bool blob = t0 == SQLITE_BLOB && t1 == SQLITE_BLOB;
    const std::string_view hay = bytesOf(argv[0], blob);
    const std::string_view needle = bytesOf(argv[1], blob);
    if (needle.empty()) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    const char *at = find(hay, needle);
    if (!at) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const std::string_view before(hay.data(), size_t(at - hay.data()));
    // The position is 1-based. For instr('aé b', 'b'), the part before the match is 4 bytes but 3
    // characters, so the result is 4.
    sqlite3_result_int64(ctx, sqlite3_int64(blob ? before.size() : utf8Chars(before)) + 1);
}

void replaceFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    for (int i = 0; i < 3; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return;
    }
    const std::string_view text = bytesOf(argv[0], false);
    const std::string_view pattern = bytesOf(argv[1], false);
    if (pattern.empty()) {
        // An empty pattern returns the first argument unchanged, type included.
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const std::string_view with = bytesOf(argv[2], false);
    // Passing -1 reads the connection's current length limit without changing it.
    const int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
    std::string out;
    std::string_view rest = text;
    while (const char *at = find(rest, pattern)) {
        out.append(rest.data(), size_t(at - rest.data()));
        out.append(with);
        rest.remove_prefix(size_t(at - rest.data()) + pattern.size());
        // Checked inside the loop so a text with very many matches stops growing once it passes
        // the limit. For example, replacing "X" with "YY" in "aXbX" builds "aYYbYY".
        if (out.size() > size_t(limit)) {
            sqlite3_result_error_toobig(ctx);
            return;
        }
    }
    out.append(rest);
    if (out.size() > size_t(limit)) {
        sqlite3_result_error_toobig(ctx);
        return;
    }
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The UTF-8 characters of `s`, each as its bytes.
std::vector<std::string_view> characters(std::string_view s)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        // Starting one past i makes a stray continuation byte at the front its own one-byte entry.
        size_t j = i + 1;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80)
            ++j;
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// 1 = ltrim, 2 = rtrim, 3 = trim, passed as the function's user data.
void trimFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL
        || (argc > 1 && sqlite3_value_type(argv[1]) == SQLITE_NULL))
        return;
    const int side = int(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx)));
    std::string_view text = bytesOf(argv[0], false);
    std::vector<std::string_view> set
        = argc > 1 ? characters(bytesOf(argv[1], false)) : std::vector<std::string_view> { " " };
    // Sorted so that inSet can use binary_search; repeated characters do no harm.
    std::sort(set.begin(), set.end());
    const auto inSet
        = [&set](std::string_view c) { return std::binary_search(set.begin(), set.end(), c); };
    // An empty set, such as trim(x, ''), returns the text unchanged.
    if (!set.empty()) {
        if (side & 1) {
            while (!text.empty()) {
                size_t j = 1;
                // The front character is its lead byte plus any continuation bytes after it.
                while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80)
                    ++j;
                if (!inSet(text.substr(0, j)))
                    break;
                text.remove_prefix(j);
            }
        }
        if (side & 2) {
            while (!text.empty()) {
                size_t j = text.size() - 1;
                // Walks back to the lead byte of the last character, never past index 0. For
                // example, trim('xxabx', 'x') becomes 'ab'.
                while (j > 0 && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80)
                    --j;
                if (!inSet(text.substr(j)))
                    break;
                text.remove_suffix(text.size() - j);
            }
        }
    }
    // text is a view into argv[0], so SQLITE_TRANSIENT makes SQLite copy it.
    sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

const char *UserStatementVfs()
{
    static constexpr const char *kName = "zendrik-user-statements";
    static std::once_flag once;
    static sqlite3_vfs vfs;
    // call_once registers the VFS a single time even when several threads ask for it. The static
    // vfs keeps the registered struct alive for the whole process.
    std::call_once(once, [] {
        realVfs = sqlite3_vfs_find(nullptr);
        vfs = sqlite3_vfs {};
        // Version 2 is declared because xCurrentTimeInt64 is supplied and no version 3 system-call
        // hooks are.
        vfs.iVersion = 2;
        vfs.szOsFile = int(sizeof(TempFile)) + realVfs->szOsFile;
        vfs.mxPathname = realVfs->mxPathname;
        vfs.zName = kName;
        vfs.xOpen = vOpen;
        vfs.xDelete = vDelete;
        vfs.xAccess = vAccess;
        vfs.xFullPathname = vFullPathname;
        vfs.xRandomness = vRandomness;
        vfs.xSleep = vSleep;
        vfs.xCurrentTime = vCurrentTime;
        vfs.xGetLastError = vGetLastError;
        vfs.xCurrentTimeInt64 = vCurrentTimeInt64;
        // The 0 keeps the default VFS unchanged, so only connections that name this VFS use it.
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}

// Must be called on each connection. On that handle these functions take over from the built-in
// ones with the same name and argument count.
void InstallLinearTextFunctions(sqlite3 *handle)
{
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(
        handle, "instr", 2, kFlags, nullptr, instrFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(
        handle, "replace", 3, kFlags, nullptr, replaceFunction, nullptr, nullptr, nullptr);
    const struct {
        const char *name;
        intptr_t side;
    } trims[] = { { "ltrim", 1 }, { "rtrim", 2 }, { "trim", 3 } };
    for (const auto &t : trims) {
        // Each trim variant is registered in both its one-argument and two-argument forms.
        for (int argc : { 1, 2 })
            sqlite3_create_function_v2(handle, t.name, argc, kFlags,
                reinterpret_cast<void *>(t.side), trimFunction, nullptr, nullptr, nullptr);
    }
}

} // namespace zendrik
