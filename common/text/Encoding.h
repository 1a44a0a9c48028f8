#pragma once

#include <QByteArray>
#include <QString>

namespace zendrik
{

// Bytes from files of either side: UTF-8 when they are valid UTF-8, otherwise GBK.
QString DecodeUtf8OrGbk(const QByteArray &bytes);
bool IsValidUtf8(const QByteArray &bytes);
QString FromGbk(const QByteArray &bytes);
QByteArray ToGbk(const QString &text);

} // namespace zendrik
