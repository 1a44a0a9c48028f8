#include "common/ini/IniDamage.h"

#include "common/text/Encoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace zendrik
{

namespace
{

QString tooLarge(qint64 bytes)
{
    return QStringLiteral("大小为 %1 MiB，远大于正常的设置文件")
        .arg(double(bytes) / (1 << 20), 0, 'f', 1);
}

// Characters no settings file holds: control characters but the line and page breaks, tabs and
// the old end-of-file mark, and bytes that decoded to nothing.
bool binaryCharacter(char16_t c)
{
    if (c < 0x20)
        return c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f' && c != u'\v' && c != 0x1a;
    return (c >= 0x7f && c < 0xa0) || c == 0xfffd;
}

} // namespace

QString IniFileDamage(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    if (info.size() > kMaxIniFileBytes)
        return tooLarge(info.size());
    // One that cannot be read reads as empty; it is not ours to move.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(kMaxIniFileBytes + 1);
    if (bytes.size() > kMaxIniFileBytes)
        return tooLarge(bytes.size());
    if (bytes.contains('\0'))
        return QStringLiteral("含有二进制数据（NUL 字节），不是文本文件");
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = DecodeUtf8OrGbk(bytes);
    qsizetype binary = 0;
    for (QChar c : text)
        binary += binaryCharacter(c.unicode()) ? 1 : 0;
    if (binary >= 8 && binary * 100 > text.size())
        return QStringLiteral("含有 %1 个控制字符或无法识别的字节，不是文本文件").arg(binary);

    qsizetype settings = 0;
    qsizetype odd = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if ((line.startsWith(u'[') && line.contains(u']')) || line.indexOf(u'=') > 0)
            ++settings;
        else
            ++odd;
    }
    // A few odd lines are read past; a file made mostly of them is something else.
    if (odd >= 32 && odd > settings)
        return QStringLiteral("%1 行中有 %2 行不是设置文件的格式").arg(settings + odd).arg(odd);
    return {};
}

} // namespace zendrik
