#pragma once

#include <QString>

namespace zendrik::formats
{

// The fixed date and time formats of the process, independent of the system locale.
inline const QString LongDate = QStringLiteral("yyyy年MM月dd日");
inline const QString ShortDate = QStringLiteral("yyyy-MM-dd");
inline const QString Time = QStringLiteral("hh:mm:ss");
inline const QString ShortTime = QStringLiteral("hh:mm");
inline const QString DateTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");

} // namespace zendrik::formats
