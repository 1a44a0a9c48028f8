#pragma once

namespace zendrik
{

// A column layout code: width in pixels x 10, + 2 when editable, + 1 when visible; a code
// below 10 keeps the designed width (width 0 here). The editable bit is read from the last
// digit, so that an odd width does not flip it.
struct ColumnLayout {
    bool visible = true;
    bool editable = true;
    int width = 0;
};

constexpr ColumnLayout DecodeColumnLayout(int code)
{
    return ColumnLayout { code % 2 != 0, (code % 10) / 2 % 2 != 0, code >= 10 ? code / 10 : 0 };
}

} // namespace zendrik
