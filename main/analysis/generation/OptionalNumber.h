#pragma once

#include <QVariant>
#include <optional>

namespace zendrik
{

// A column value as a number; empty for NULL and for a value that is no number.
inline std::optional<double> OptionalNumber(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace zendrik
