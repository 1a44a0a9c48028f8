/* Client library of the real-time database server: the query classes.
 *
 * A ZTCmd sends its requests through a connection object (Dravon::zeltor::Zeltor) made by
 * zeltorConnect. Requests report failure by false, a null result or -1; the reason stays in
 * the connection object's or the reply parser's error. Nothing is thrown out of these
 * members. */
#ifndef ZTAPI2_ZTCMD_H
#define ZTAPI2_ZTCMD_H

#include "ztapi2.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Dravon::zeltor
{

class Zeltor;
class ParserBase;

// The statistics row and the object handle of the function interface serve here too: a
// ZTStatValue copy takes all 64 bytes, a ZTObject* copy takes the pointer.
using ::ZTObject;
using ::ZTStatValue;
static_assert(sizeof(ZTStatValue) == 64);

/* Connects and logs in as zt2_init does (user and password as there); null, with the reason
 * on standard error, when that fails. The object is used by one thread at a time and freed
 * with zeltorClose, after the last ZTCmd that holds it was used. */
ZT2_API Zeltor *zeltorConnect(
    const char *host, int port, int timeout_s, const char *user, const char *password);
ZT2_API void zeltorClose(Zeltor *connection);

struct ZTHistoryMode {
    int32_t mode;
    int32_t zero;
};

/* Walks the replies of one request. Copies share the parsed replies; the last copy to go
 * frees them. A result returned by ZTCmd is the caller's to delete. */
class ZT2_API ZTResult
{
public:
    enum Kind { kHistory = 1, kStatistics = 2, kChildren = 3 };

    ZTResult();
    ZTResult(const ZTResult &other);
    ZTResult &operator=(const ZTResult &other);
    ~ZTResult();

    int valtype() const;
    // Requested points (kinds 1 and 2) or objects (kind 3); -1 for an empty result.
    int objCount();
    // Selects an object. Kinds 1 and 2 put the cursor on its first unit; child lists (kind 3)
    // keep one cursor for all objects, so objSet(k) there reads child number `cursor` of object
    // k. To read an object's children from the first, walk a copy of a fresh result.
    bool objSet(int index);
    // Units of the selected object: rows of a point (rows come as the server sent them), or
    // children of an object.
    int unitCount();
    // Moves to the next unit; false when the selected object has no more (a child list's
    // cursor moves on all the same).
    bool unitNext();
    // The row under the cursor of a kind-1 result; false on a point the server refused.
    bool timedValueGet(long *time, short *status, double *value);
    // The row under the cursor of a kind-2 result.
    bool statValueGet(ZTStatValue *row);
    // The child under the cursor of a kind-3 result; false when name (length bytes, its end
    // included) cannot hold the name.
    bool idNameGet(int *id, char *name, int length);

private:
    friend class ZTCmd;
    void assignFrom(const ZTResult &other) noexcept;
    // Index one past the selected object's last unit (kinds 1 and 2: before its end marker).
    int objectEnd() const;

    int kind_ = 0;
    int objectIndex_ = 0;
    int cursor_ = 0;
    std::vector<int> objectStarts_;
    std::vector<std::shared_ptr<ParserBase>> parsers_;
};

class ZT2_API ZTCmd
{
public:
    explicit ZTCmd(Zeltor *connection);
    ZTCmd(const ZTCmd &other) = default;
    ZTCmd &operator=(const ZTCmd &other);

    // The three fill the caller's arrays from the first slot with what the reply holds, up to
    // the first point the server refused; true only when every slot was filled.
    bool idSelect(const char **names, int n, int *ids);
    bool dyValSelectByID(const int *ids, int n, int *times, short *statuses, double *values);
    bool dyValSelectByName(const char **names, int n, int *times, short *statuses, double *values);
    ZTResult *childIDNameSelectByID(const int *ids, int n);
    ZTResult *childIDNameSelectByName(const char **names, int n);
    ZTResult *sampleValSelectByID(
        const int *ids, int n, const long *starts, const long *ends, const int *intervals);
    ZTResult *spanValSelectByID(
        const int *ids, int n, const long *starts, const long *ends, const int *intervals);
    ZTResult *statValSelectByID(
        const int *ids, int n, const long *starts, const long *ends, const int *intervals);
    // Seconds since 1970 on the server's clock, or -1.
    int64_t serverTime();

private:
    ZTResult *historySelectByID(const int *ids, int n, const long *starts, const long *ends,
        const int *intervals, ZTHistoryMode mode);
    Zeltor *connection_;
};

} // namespace Dravon::zeltor

#endif
