#pragma once

#include "ztapi2.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace zendrik
{

using ZTHandle = zt2_connection *;

inline const QString kSISConnectionError = QStringLiteral("数据源连接错误，无法获取数据！");
inline const QString kPointObjectError = QStringLiteral("获取测点对象错误！");

// Status word of a good history row.
inline constexpr unsigned short kGoodStatus = 100;

// Closes `handle` when it is open, then opens a connection with the DataSource settings of the
// program-folder Config.ini. False (handle 0) when the server cannot be reached, the login is
// refused or the port or time-out is no whole number; the message is shown unless `unattended`.
bool OpenSISConnection(ZTHandle &handle, bool unattended);
// kSISConnectionError followed by what went wrong at the last failed OpenSISConnection of the
// process, in one line: the server and the library's own words, or the setting that is no
// number and the file holding it.
QString SISConnectionFailure();
// Why a request on an open connection failed with the library's `code`, in one sentence that
// names the server (as the last OpenSISConnection read it) and says what to do: the run that
// made it ends there.
QString SISRequestFailure(int code);

// Closes an open handle and sets it to 0. Always true.
bool ZTCloseConnection(ZTHandle &handle);

// One connection per data-gathering operation, closed when the operation's scope ends,
// whatever way it ends.
class SISConnection
{
public:
    SISConnection() = default;
    ~SISConnection() { ZTCloseConnection(m_handle); }
    SISConnection(const SISConnection &) = delete;
    SISConnection &operator=(const SISConnection &) = delete;

    bool open(bool unattended) { return OpenSISConnection(m_handle, unattended); }
    void close() { ZTCloseConnection(m_handle); }
    ZTHandle handle() const { return m_handle; }
    bool isOpen() const { return m_handle != nullptr; }

private:
    ZTHandle m_handle = nullptr;
};

// Library time of a local date-time (milliseconds dropped), and back.
int ZTEncodeDateTime(const QDateTime &time);
QDateTime ZTDecodeDateTime(int time);

// Point names go to the server in its code page.
void ZTAddGroupPoint(zt2_group *group, const QString &name);

// One attribute of a point by its two-letter code (letter case ignored): text, double or int
// by the code's list. A point the server does not know (or a failed request) shows
// kPointObjectError and gives false; a code in none of the lists gives false silently. `value`
// is null unless true is returned.
bool ZTGetPointAttribute(
    ZTHandle handle, const QString &pointName, const QString &code, QVariant &value);

// Fetches the next row of `result` when `row` is below its row count (row advances by one).
// True only when a row came and its status is 100; the row is consumed either way, and `time`
// and `value` take that row's (also a bad one's). They stay as they were when no row came.
bool ZTFetchValue(zt2_result *result, int &time, double &value, int &row);

} // namespace zendrik
