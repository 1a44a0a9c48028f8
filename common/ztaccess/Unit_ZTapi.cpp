/*
 * Wraps the real-time database client library: opening and closing its connection from the
 * DataSource settings, turning its failures into messages, converting times, reading point
 * attributes and fetching history rows. OpenSISConnection records what failed, what to do and
 * which server it tried in function-local statics; SISConnectionFailure and SISRequestFailure read
 * them later, so both describe the process's last connection attempt. Strings reach the library in
 * GBK and come back through FromGbk.
 */
#include "common/ztaccess/Unit_ZTapi.h"

#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/scrambler/Scrambler.h"
#include "common/seams/Notifier.h"
#include "common/text/Encoding.h"
#include "common/text/NumberText.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace zendrik
{

namespace
{

constexpr int kConnectOptions = 512;
constexpr int kStorageCapacity = 100;

QString readDataSource(const char *key, const QString &def)
{
    return ReadConfigValue(ini::DataSource, key, def, IniWhere::Program);
}

// A function-local static, so the text survives from the connect attempt that sets it to the later
// call that reports it.
QString &lastFailure()
{
    static QString text;
    return text;
}

// What to do about the last failure, for the unattended run's one line.
QString &lastAdvice()
{
    static QString text;
    return text;
}

const QString kSetupPage = QStringLiteral("ZendrikSetup 的“SIS数据源”页");

// What failed when the library gave no handle, and what to do, in the user's words; the
// library's kind of failure decides, never its English text.
std::pair<QString, QString> connectFailure(int timeout)
{
    const QString retry = QStringLiteral("请确认实时数据库服务器运行正常后重新运行");
    switch (zt2_last_error_kind()) {
    case ZT2_FAILED_CONNECT:
        return { QStringLiteral("无法建立连接（主机名无法解析、服务器未运行或网络不通）"),
            QStringLiteral(
                "请确认实时数据库服务器可以访问（服务器已运行、网络畅通）、%1的服务器和端口"
                "无误后重新运行")
                .arg(kSetupPage) };
    case ZT2_FAILED_GREETING:
        // The shown timeout is at least 1, so a configured 0 or negative value still reads as a
        // number of seconds.
        return { QStringLiteral(
                     "连接已建立，但服务器在超时时间%1秒内没有发来登录问候（服务器可能负荷过重）")
                     .arg(std::max(timeout, 1)),
            QStringLiteral("请在服务器负荷降低后重新运行，或在%1加大超时时间").arg(kSetupPage) };
    case ZT2_FAILED_LOGIN:
        return { QStringLiteral("服务器拒绝登录（用户名或密码不对）"),
            QStringLiteral("请在%1改正用户名和密码后重新运行").arg(kSetupPage) };
    case ZT2_FAILED_LOGIN_BROKEN:
        return { QStringLiteral("登录时连接中断或服务器的应答不完整"), retry };
    case ZT2_FAILED_SCHEME:
        return { QStringLiteral("已登录，但无法读取服务器的测点结构"), retry };
    default:
        break;
    }
    // For any other kind the library's own text, read as local 8-bit and collapsed to single
    // spaces, is quoted; an empty text gives the bare message.
    const QString said = QString::fromLocal8Bit(zt2_last_error()).simplified();
    return { said.isEmpty() ? QStringLiteral("无法连接或登录")
                            : QStringLiteral("无法连接或登录（%1）").arg(said),
        QStringLiteral("请确认实时数据库服务器可以访问、%1的设置无误后重新运行").arg(kSetupPage) };
}

// "host:port" of the last connection opened, for the messages of a request that fails on it.
QString &lastServer()
{
    static QString text;
    return text;
}

// A setting's value as a message may quote it: a value of megabytes is cut.
QString quoted(const QString &value)
{
    // A 30-character value shows its first 24 characters, an ellipsis and the count 30; 24
    // characters or fewer are shown whole.
    return value.size() > 24 ? value.left(24) + QStringLiteral("…（共%1个字符）").arg(value.size())
                             : value;
}

enum class AttributeKind { None, Text, Double, Int };

// Matching ignores case; a code in none of the lists is None, which ZTGetPointAttribute answers
// with false and no message.
AttributeKind attributeKind(const QString &code)
{
    static const QStringList text { "AN", "ED", "EU", "KR", "FM", "EX" };
    static const QStringList real { "FQ", "IV", "TV", "BV", "HL", "LL", "ZH", "ZL", "DB" };
    static const QStringList whole { "ID", "ND", "RT", "PT", "AP", "AR", "FL", "KT", "LC", "DT",
        "KZ", "CP", "HW", "BP" };
    if (text.contains(code, Qt::CaseInsensitive))
        return AttributeKind::Text;
    if (real.contains(code, Qt::CaseInsensitive))
        return AttributeKind::Double;
    if (whole.contains(code, Qt::CaseInsensitive))
        return AttributeKind::Int;
    return AttributeKind::None;
}

} // namespace

bool OpenSISConnection(ZTHandle &handle, bool unattended)
{
    // Closing first leaves the handle null, so every path that does not reach zt2_init returns
    // false.
    ZTCloseConnection(handle);
    const QString password = DecodeText(readDataSource(ini::SISPassWord, QString()));
    const QString user = readDataSource(ini::SISUserName, QString());
    const QString timeoutText = readDataSource(ini::Timeout, QString::number(ini::DefaultTimeout));
    const QString portText = readDataSource(ini::Port, QString::number(ini::DefaultPort));
    const QString host = readDataSource(ini::Server, QString::fromLatin1(ini::BuiltInHost));

    int port = 0;
    int timeout = 0;
    const auto notNumber = [](const char *key, const QString &value) {
        return QStringLiteral(
            "配置文件 %1 中 [DataSource] %2 的值“%3”不是整数，请用 ZendrikSetup 改正")
            .arg(QDir::toNativeSeparators(platform::programFile(QStringLiteral("Config.ini"))),
                QString::fromLatin1(key), quoted(value.trimmed()));
    };
    // The port is checked before the timeout, so only the first bad value is reported; the advice
    // is cleared so SISConnectionFailure falls back to its general advice.
    if (!TextToInt(portText.trimmed(), port)) {
        lastFailure() = notNumber(ini::Port, portText);
        lastAdvice().clear();
    } else if (!TextToInt(timeoutText.trimmed(), timeout)) {
        lastFailure() = notNumber(ini::Timeout, timeoutText);
        lastAdvice().clear();
    } else {
        const QByteArray storage
            = QDir::toNativeSeparators(platform::programFile(QStringLiteral("buffer")))
                  .toLocal8Bit();
        lastServer() = QStringLiteral("%1:%2").arg(quoted(host)).arg(port);
        handle = zt2_init(kConnectOptions, ToGbk(host).constData(), port, timeout,
            ToGbk(user).constData(), ToGbk(password).constData(), storage.constData(),
            kStorageCapacity);
        if (!handle) {
            const auto [what, advice] = connectFailure(timeout);
            // The failure text puts the server as host:port ahead of the kind of failure; the
            // advice is kept apart for the unattended line.
            lastFailure()
                = QStringLiteral("服务器 %1:%2：%3").arg(quoted(host)).arg(port).arg(what);
            lastAdvice() = advice;
        }
    }
    if (handle)
        return true;
    // An unattended run shows nothing here; the failure stays recorded for SISConnectionFailure.
    if (!unattended)
        notifier().error(kSISConnectionError);
    return false;
}

QString SISConnectionFailure()
{
    // An unattended run's line is read later, by someone who has to act on it.
    const QString what = lastAdvice().isEmpty()
        ? QStringLiteral("请确认实时数据库服务器可以访问、数据源设置无误后重新运行")
        : lastAdvice();
    // With no recorded failure only the fixed error text and the advice are joined; otherwise the
    // failure sits between them in full-width parentheses.
    return lastFailure().isEmpty()
        ? kSISConnectionError + what
        : kSISConnectionError + QStringLiteral("（") + lastFailure() + QStringLiteral("）") + what;
}

QString SISRequestFailure(int code)
{
    QString cause;
    // ZT2_NOT_CONNECTED and ZT2_SOCKET_ERROR are both reported as a lost connection; unknown codes
    // get a general cause, and the number is appended in every case.
    switch (code) {
    case ZT2_NOT_CONNECTED:
    case ZT2_SOCKET_ERROR:
        cause = QStringLiteral("连接已断开");
        break;
    case ZT2_NO_MEMORY:
        cause = QStringLiteral("内存不足");
        break;
    case ZT2_ERROR_REPLY:
        cause = QStringLiteral("服务器拒绝了请求");
        break;
    default:
        cause = QStringLiteral("请求失败");
        break;
    }
    const QString server
        = lastServer().isEmpty() ? QString() : QStringLiteral(" %1 ").arg(lastServer());
    // The two-argument arg fills %1 and %2 in one pass, so a % sign in the server text is never
    // taken for the placeholder of the later arg.
    return QStringLiteral(
        "实时数据库服务器%1读取历史数据失败（%2，错误码 %3），本次运行已在此中止，"
        "其后的数据没有写入；请确认实时数据库服务器可以访问后重新运行。")
        .arg(server, cause)
        .arg(code);
}

bool ZTCloseConnection(ZTHandle &handle)
{
    // Returns true in every case; the handle is null afterwards whether or not it was open.
    if (handle)
        zt2_close(handle);
    handle = nullptr;
    return true;
}

int ZTEncodeDateTime(const QDateTime &time)
{
    // The library's encoding takes daylight saving as off while its decoding and the server do
    // not, so in summer its times would lie an hour late. Outside daylight saving both agree.
    const qint64 t = time.toSecsSinceEpoch();
    // Library times are plain seconds since the epoch here; an invalid QDateTime or a time outside
    // the signed 32-bit range gives -1.
    if (!time.isValid() || t < std::numeric_limits<int>::min()
        || t > std::numeric_limits<int>::max())
        return -1;
    return int(t);
}

QDateTime ZTDecodeDateTime(int time)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The library splits the time into fields; fields that form no valid date give an invalid
    // QDateTime.
    zt2_decode_time(time, &year, &month, &day, &hour, &minute, &second);
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

void ZTAddGroupPoint(zt2_group *group, const QString &name)
{
    zt2_add_group_point(group, ToGbk(name).constData());
}

bool ZTGetPointAttribute(
    ZTHandle handle, const QString &pointName, const QString &code, QVariant &value)
{
    // Cleared first, so every false return leaves an invalid QVariant.
    value = QVariant();
    zt2_group *group = zt2_new_group();
    if (!group) {
        notifier().error(kPointObjectError);
        return false;
    }
    ZTAddGroupPoint(group, pointName);
    ZTObject *object = nullptr;
    int error = -1;
    const int rc = zt2_get_object_byname(handle, group, &object, &error);
    bool ok = false;
    // A point the server does not know comes back as code 0 with its own error and no object.
    if (rc != 0 || error != 0 || !object) {
        notifier().error(kPointObjectError);
    } else {
        const QByteArray c = code.toUpper().toLatin1();
        switch (attributeKind(code)) {
        case AttributeKind::Text: {
            // A zero-filled 256-byte buffer takes the text and only a 0 return counts as success;
            // double and int attributes are taken as read, with no status.
            char buffer[256] = {};
            if (zt2_object_get_string(object, c.constData(), buffer, sizeof buffer) == 0) {
                value = FromGbk(QByteArray(buffer));
                ok = true;
            }
            break;
        }
        case AttributeKind::Double:
            value = zt2_object_get_double(object, c.constData());
            ok = true;
            break;
        case AttributeKind::Int:
            value = zt2_object_get_int(object, c.constData());
            ok = true;
            break;
        case AttributeKind::None:
            break;
        }
    }
    zt2_free_object(object);
    zt2_free_group(group);
    return ok;
}

bool ZTFetchValue(zt2_result *result, int &time, double &value, int &row)
{
    // No row left at the cursor: false, with time, value and row untouched.
    if (zt2_num_rows(result) <= row)
        return false;
    int t = 0;
    unsigned short status = 0;
    double v = 0.0;
    const int got = zt2_fetch_timed_value(result, &t, &status, &v);
    // The cursor moves on even when the fetch gives nothing, so a failing row is not tried again.
    ++row;
    if (!got)
        return false;
    time = t;
    value = v;
    // A row of any other status still updates time and value but returns false, which is how
    // UseRow keeps a bad row's value.
    return status == kGoodStatus;
}

} // namespace zendrik
